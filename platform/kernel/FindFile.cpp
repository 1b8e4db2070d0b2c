/*
 * Lists a folder through a directory stream held in FindState, which the search record owns
 * through a shared pointer. FindFirst opens the folder, sets the mask and filter, and lets
 * FindNext fetch the first entry; FindNext then reads on until an entry passes both. FindClose
 * drops the record's state, and the stream closes with its last owner, so copies of a record
 * advance the same stream.
 */
#include "FindFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/rtl/FileNames.h"

struct FindState {
    DIR *Dir = nullptr;
    std::string Mask;
    uint32_t Excluded = 0;
    TFindDetails Details = TFindDetails::fdAll;

    FindState() = default;
    FindState(const FindState &) = delete;
    FindState &operator=(const FindState &) = delete;
    ~FindState()
    {
        if (Dir != nullptr)
            ::closedir(Dir);
    }
};

// Windows' error codes, which callers may show: not found, no more files.
enum : int { kPathNotFound = 3, kFileNotFound = 2, kNoMoreFiles = 18 };

// The entry's attributes, or false when it is never an entry (a socket, a
// broken link, a name that vanished).
static bool EntryAttributes(DIR *Dir, const dirent &Entry, TFindDetails Details, uint32_t &Attr, int64_t &Size)
{
    const char *Name = Entry.d_name;
    // The folder's own type is enough only for plain files and folders; a link or an unknown type
    // still needs the stat below.
    if (Details == TFindDetails::fdNamesOnly && (Entry.d_type == DT_REG || Entry.d_type == DT_DIR)) {
        Attr = Entry.d_type == DT_DIR ? faDirectory : faArchive;
        if (Name[0] == '.')
            Attr |= faHidden;
        Size = 0;
        return true;
    }
    struct stat st {};
    // The name is looked up relative to the open folder, so a change of current directory does not
    // matter. Flags of 0 follow a link to its target.
    if (::fstatat(::dirfd(Dir), Name, &st, 0) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        Attr = faDirectory;
    else if (S_ISREG(st.st_mode))
        Attr = faArchive;
    else
        return false;
    // Read-only means that nobody has a write bit, not that this user lacks access.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        Attr |= faReadOnly;
    if (Name[0] == '.')
        Attr |= faHidden;
    Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

int FindNext(TSearchRec &F)
{
    FindState *state = F.State.get();
    if (state == nullptr || state->Dir == nullptr)
        return kNoMoreFiles;
    while (const dirent *entry = ::readdir(state->Dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, state->Mask))
            continue;
        uint32_t attr = 0;
        int64_t size = 0;
        // The mask was tested first, so names that do not match cost no stat.
        if (!EntryAttributes(state->Dir, *entry, state->Details, attr, size) || (attr & state->Excluded) != 0)
            continue;
        F.Name = name;
        F.Attr = attr;
        F.Size = size;
        return 0;
    }
    return kNoMoreFiles;
}

int FindFirst(const std::string &Path, uint32_t Attr, TSearchRec &F, TFindDetails Details)
{
    // Lets go of an earlier search in F, so a record can be reused and holds no old state when the
    // folder cannot be opened.
    FindClose(F);
    std::string folder = ExtractFilePath(Path);
    std::string mask = ExtractFileName(Path);
    if (folder.empty())
        folder = "./";
    // Windows lets "*.*" match names without a dot too.
    if (mask == "*.*")
        mask = "*";

    auto state = std::make_shared<FindState>();
    state->Dir = ::opendir(folder.c_str());
    if (state->Dir == nullptr)
        return kPathNotFound;
    state->Mask = std::move(mask);
    state->Details = Details;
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
