#include "plugin/SPIs.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/graphics/Picture.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/FindFile.h"
#include "platform/kernel/SystemFolders.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"

namespace {

TSPIs *liveInstance = nullptr;
TGraphicClass defaultGraphicClass = nullptr;

constexpr const char *kSusieKey = "\\Software\\Kuranobe\\Susie\\Plug-in";

constexpr std::array<const char *, 5> kSearchOptionNames = {"spsSusieDir", "spsAppDir", "spsCurrentDir",
                                                             "spsSystemDir", "spsWindowsDir"};

std::string Trim(std::string_view S)
{
    const size_t first = S.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::string();
    const size_t last = S.find_last_not_of(" \t");
    return std::string(S.substr(first, last - first + 1));
}

std::string SearchOptionsToText(TSPISearchOptions Options)
{
    std::string text = "[";
    for (size_t i = 0; i < kSearchOptionNames.size(); ++i) {
        if ((Options & (1u << i)) == 0)
            continue;
        if (text.size() > 1)
            text += ",";
        text += kSearchOptionNames[i];
    }
    return text + "]";
}

std::optional<TSPISearchOptions> SearchOptionsFromText(const std::string &Text)
{
    const std::string text = Trim(Text);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    const std::string body = Trim(std::string_view(text).substr(1, text.size() - 2));
    TSPISearchOptions options = 0;
    if (body.empty())
        return options;
    size_t start = 0;
    for (;;) {
        const size_t comma = body.find(',', start);
        const std::string name = Trim(std::string_view(body).substr(start, comma - start));
        bool known = false;
        for (size_t i = 0; i < kSearchOptionNames.size(); ++i)
            if (SameText(name, kSearchOptionNames[i])) {
                options |= static_cast<TSPISearchOptions>(1u << i);
                known = true;
            }
        if (!known)
            return std::nullopt;
        if (comma == std::string::npos)
            return options;
        start = comma + 1;
    }
}

std::optional<bool> BooleanFromText(const std::string &Text)
{
    if (SameText(Text, "True"))
        return true;
    if (SameText(Text, "False"))
        return false;
    return std::nullopt;
}

const char *BooleanToText(bool Value)
{
    return Value ? "True" : "False";
}

// A system folder by one of the Windows-style calls; a path longer than the
// customary 256 bytes is fetched again with the size the call asks for.
std::string SystemFolder(uint32_t (*Get)(char *, uint32_t))
{
    std::vector<char> buffer(256, '\0');
    uint32_t n = Get(buffer.data(), 255);
    if (n == 0)
        return std::string();
    if (n >= buffer.size()) {
        buffer.assign(static_cast<size_t>(n) + 1, '\0');
        n = Get(buffer.data(), static_cast<uint32_t>(buffer.size() - 1));
        if (n == 0 || n >= buffer.size())
            return std::string();
    }
    return IncludeTrailingPathDelimiter(std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size())));
}

// Ends a folder enumeration however the scan leaves.
class TFindGuard {
public:
    explicit TFindGuard(TSearchRec &F) : f_(F) {}
    TFindGuard(const TFindGuard &) = delete;
    TFindGuard &operator=(const TFindGuard &) = delete;
    ~TFindGuard() { FindClose(f_); }

private:
    TSearchRec &f_;
};

} // namespace

TSPIs::TSPIs(TComponent *AOwner) : TComponent(AOwner)
{
    if (!Designing()) {
        if (liveInstance != nullptr)
            throw ESPIDupCreateSPIs("TSPIs は複数生成できません");
        liveInstance = this;
    }
}

TSPIs::~TSPIs()
{
    if (liveInstance == this)
        liveInstance = nullptr;
    Clear();
}

TSPIs *GlobalSPIs()
{
    return liveInstance;
}

void TSPIs::SetDefaultGraphicClass(TGraphicClass AGraphicClass)
{
    defaultGraphicClass = AGraphicClass;
}

TGraphicClass TSPIs::DefaultGraphicClass()
{
    return defaultGraphicClass;
}

void TSPIs::Loaded()
{
    TComponent::Loaded();
    if (!Designing() && AutoSearch)
        Search("*.spi");
}

int TSPIs::Count() const
{
    return static_cast<int>(list_.size());
}

TSPI *TSPIs::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return list_[static_cast<size_t>(Index)].get();
}

void TSPIs::Add(std::unique_ptr<TSPI> &&ASPI)
{
    Insert(Count(), std::move(ASPI));
}

void TSPIs::Insert(int Index, std::unique_ptr<TSPI> &&ASPI)
{
    if (Index < 0 || Index > Count())
        RaiseListIndexError(Index);
    // A null entry would only break every later reader of Items.
    if (!ASPI)
        return;
    TSPI *spi = ASPI.get();
    list_.insert(list_.begin() + Index, std::move(ASPI));
    if (Designing() || !spi->InheritsFrom(TInSPI::ClassInfo()))
        return;
    Register(static_cast<TInSPI &>(*spi));
}

void TSPIs::Register(TInSPI &ASPI)
{
    const int count = ASPI.Extensions().Count();
    for (int i = 0; i < count; ++i) {
        TGraphicClass graphicClass = DefaultGraphicClass();
        std::string patterns = ASPI.Extensions()[i];
        const std::string description = ASPI.Descriptions()[i];
        while (!patterns.empty()) {
            std::string piece;
            const size_t semicolon = patterns.rfind(';');
            if (semicolon == std::string::npos) {
                piece.swap(patterns);
            } else {
                piece = patterns.substr(semicolon + 1);
                patterns.erase(semicolon);
            }
            const size_t dot = piece.find('.');
            if (dot != std::string::npos)
                piece.erase(0, dot + 1);
            if (OnPictureRegister)
                OnPictureRegister(this, &ASPI, piece, description, graphicClass);
            if (graphicClass != nullptr)
                TPicture::RegisterFileFormat(piece, description, graphicClass);
        }
    }
}

void TSPIs::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    // Out of the list before it is freed, so no reader ever meets a freed module.
    std::unique_ptr<TSPI> spi = std::move(list_[static_cast<size_t>(Index)]);
    list_.erase(list_.begin() + Index);
    if (GraphicForcedLoader == spi.get())
        GraphicForcedLoader = nullptr;
}

void TSPIs::Discard(const TSPI *ASPI)
{
    for (int i = 0; i < Count(); ++i)
        if (list_[static_cast<size_t>(i)].get() == ASPI) {
            Delete(i);
            return;
        }
}

void TSPIs::Clear()
{
    while (Count() > 0)
        Delete(0);
}

int TSPIs::IndexOf(const std::string &FileName) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameFileName(list_[static_cast<size_t>(i)]->FileName(), FileName))
            return i;
    return -1;
}

void TSPIs::Search(const std::string &Mask)
{
    const std::string folder = ExtractFilePath(Mask);
    if (!folder.empty()) {
        ScanFolder(IncludeTrailingPathDelimiter(ExpandFileName(folder)), ExtractFileName(Mask));
        return;
    }

    if (SearchOptions & SearchOption(spsSusieDir)) {
        TRegistry registry;
        if (registry.OpenKey(kSusieKey, false)) {
            try {
                const std::string path = registry.ReadString("Path");
                // A relative folder would depend on wherever the viewer was
                // started, so only an absolute one is searched.
                if (!path.empty() && path.front() == PathDelim)
                    ScanFolder(IncludeTrailingPathDelimiter(ExpandFileName(path)), Mask);
            } catch (const ERegistryException &) {
            }
        }
    }
    if (SearchOptions & SearchOption(spsAppDir))
        ScanFolder(ExtractFilePath(ProgramPath()), Mask);
    if (SearchOptions & SearchOption(spsCurrentDir))
        ScanFolder(IncludeTrailingPathDelimiter(GetCurrentDir()), Mask);
    if (SearchOptions & SearchOption(spsSystemDir))
        ScanFolder(SystemFolder(&GetSystemDirectoryA), Mask);
    if (SearchOptions & SearchOption(spsWindowsDir))
        ScanFolder(SystemFolder(&GetWindowsDirectoryA), Mask);
}

void TSPIs::ScanFolder(const std::string &Folder, const std::string &Mask)
{
    // An empty folder would make the mask a name in the current folder.
    if (Folder.empty())
        return;

    std::vector<std::string> paths;
    {
        TSearchRec found;
        if (FindFirst(Folder + Mask, faReadOnly | faSysFile | faArchive, found) != 0)
            return;
        TFindGuard guard(found);
        do {
            std::string path = Folder + found.Name;
            if (IndexOf(path) == -1)
                paths.push_back(std::move(path));
        } while (FindNext(found) == 0);
    }

    for (const std::string &path : paths) {
        bool accept = true;
        if (OnSearching)
            OnSearching(this, path, accept);
        if (!accept)
            continue;
        std::unique_ptr<TSPI> spi = CreateSPI(path);
        if (!spi)
            continue;
        const TSPI *loaded = spi.get();
        try {
            accept = true;
            if (OnSearch)
                OnSearch(this, spi.get(), accept);
            if (accept)
                Add(std::move(spi));
        } catch (...) {
            // A rejected or failed plug-in never stays behind in the list.
            Discard(loaded);
        }
    }
}

void TSPIs::GetSupportedSPIs(const std::vector<TClass> &Classes, const std::string &FileName,
                             std::vector<TSPI *> &List) const
{
    const std::string ext = ExtractFileExt(FileName);
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        TSPI *spi = list_[static_cast<size_t>(i)].get();
        bool wanted = false;
        for (TClass c : Classes)
            if (spi->InheritsFrom(c)) {
                wanted = true;
                break;
            }
        if (!wanted)
            continue;
        bool names = false;
        if (!ext.empty())
            for (const std::string &entry : spi->Extensions().Items())
                if (SameText(ExtractFileExt(entry), ext)) {
                    names = true;
                    break;
                }
        if (names)
            List.insert(List.begin(), spi);
        else
            List.push_back(spi);
    }
}

bool TSPIs::WriteProperty(const std::string &Property, const std::string &Value)
{
    if (SameText(Property, "SearchOptions")) {
        const std::optional<TSPISearchOptions> options = SearchOptionsFromText(Value);
        if (!options)
            return false;
        SearchOptions = *options;
        return true;
    }
    bool *flag = nullptr;
    if (SameText(Property, "AutoSearch"))
        flag = &AutoSearch;
    else if (SameText(Property, "MacBinary"))
        flag = &MacBinary;
    else if (SameText(Property, "GraphicPreview"))
        flag = &GraphicPreview;
    if (flag != nullptr) {
        const std::optional<bool> value = BooleanFromText(Value);
        if (!value)
            return false;
        *flag = *value;
        return true;
    }
    // Handlers and the forced loader have no text form; a description can
    // only leave them unset.
    auto unset = [&Value](auto &Field) {
        if (!Value.empty())
            return false;
        Field = {};
        return true;
    };
    if (SameText(Property, "OnSearch"))
        return unset(OnSearch);
    if (SameText(Property, "OnSearching"))
        return unset(OnSearching);
    if (SameText(Property, "OnPictureRegister"))
        return unset(OnPictureRegister);
    if (SameText(Property, "GraphicForcedLoader"))
        return unset(GraphicForcedLoader);
    return TComponent::WriteProperty(Property, Value);
}

std::optional<std::string> TSPIs::ReadProperty(const std::string &Property) const
{
    if (SameText(Property, "SearchOptions"))
        return SearchOptionsToText(SearchOptions);
    if (SameText(Property, "AutoSearch"))
        return BooleanToText(AutoSearch);
    if (SameText(Property, "MacBinary"))
        return BooleanToText(MacBinary);
    if (SameText(Property, "GraphicPreview"))
        return BooleanToText(GraphicPreview);
    if (SameText(Property, "GraphicForcedLoader"))
        return GraphicForcedLoader != nullptr ? GraphicForcedLoader->FileName() : std::string();
    // A bound handler has no text form: empty when none is set.
    if (SameText(Property, "OnSearch"))
        return OnSearch ? std::nullopt : std::optional<std::string>(std::string());
    if (SameText(Property, "OnSearching"))
        return OnSearching ? std::nullopt : std::optional<std::string>(std::string());
    if (SameText(Property, "OnPictureRegister"))
        return OnPictureRegister ? std::nullopt : std::optional<std::string>(std::string());
    return TComponent::ReadProperty(Property);
}

std::vector<std::string> TSPIs::PublishedProperties() const
{
    std::vector<std::string> names = TComponent::PublishedProperties();
    for (const char *name : {"SearchOptions", "OnSearch", "OnSearching", "OnPictureRegister", "AutoSearch",
                             "MacBinary", "GraphicPreview", "GraphicForcedLoader"})
        names.emplace_back(name);
    return names;
}
