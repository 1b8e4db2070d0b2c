#include "platform/kernel/FindFile.h"

#include "platform/rtl/FileNames.h"
#include "WideText.h"
#include "Win32Api.h"

struct FindState {
    HANDLE Find = INVALID_HANDLE_VALUE;
    bool HasPending = false;   // the first entry, found by FindFirstFileExW
    WIN32_FIND_DATAW Data{};
    std::string Mask;
    uint32_t Excluded = 0;

    FindState() = default;
    FindState(const FindState &) = delete;
    FindState &operator=(const FindState &) = delete;
    ~FindState()
    {
        if (Find != INVALID_HANDLE_VALUE)
            ::FindClose(Find);
    }
};

// Windows' error codes, which callers may show: not found, no more files.
enum : int { kPathNotFound = 3, kFileNotFound = 2, kNoMoreFiles = 18 };

namespace {

uint32_t AttributesOf(DWORD Attributes)
{
    return static_cast<uint32_t>(Attributes) & faAnyFile;
}

} // namespace

int FindNext(TSearchRec &F)
{
    FindState *state = F.State.get();
    if (state == nullptr || state->Find == INVALID_HANDLE_VALUE)
        return kNoMoreFiles;
    for (;;) {
        if (!state->HasPending && !::FindNextFileW(state->Find, &state->Data))
            return kNoMoreFiles;
        state->HasPending = false;
        const WIN32_FIND_DATAW &data = state->Data;
        const std::wstring_view wide(data.cFileName);
        if (wide == L"." || wide == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
            continue;
        // The system's own mask matching would also take a name whose short
        // (8.3) form matches ("*.spi" finding "x.spix"): match the long name.
        std::string name = WideToUtf8(wide);
        const uint32_t attr = AttributesOf(data.dwFileAttributes);
        if (!MatchesMask(name, state->Mask) || (attr & state->Excluded) != 0)
            continue;
        F.Name = std::move(name);
        F.Attr = attr;
        F.Size = (attr & faDirectory) != 0 ? 0
                                           : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                                  data.nFileSizeLow);
        return 0;
    }
}

int FindFirst(const std::string &Path, uint32_t Attr, TSearchRec &F, TFindDetails)
{
    FindClose(F);
    std::string folder = ExtractFilePath(Path);
    std::string mask = ExtractFileName(Path);
    if (folder.empty())
        folder = ".\\";
    // Windows lets "*.*" match names without a dot too.
    if (mask == "*.*")
        mask = "*";

    auto state = std::make_shared<FindState>();
    const std::wstring pattern = Utf8ToWide(folder + "*");
    state->Find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->Data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (state->Find == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? kFileNotFound : kPathNotFound;
    state->HasPending = true;
    state->Mask = std::move(mask);
    // Only these attributes keep an entry out; the rest are always welcome.
    state->Excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    F.State = std::move(state);
    if (FindNext(F) != 0) {
        FindClose(F);
        return kFileNotFound;
    }
    return 0;
}

void FindClose(TSearchRec &F)
{
    F.State.reset();
}
