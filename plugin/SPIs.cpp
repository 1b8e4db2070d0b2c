/*
 * Owns the loaded plug-ins, finds them in folders and registers the file formats of those that
 * read pictures. A search picks the folders, collects the paths in each, opens them one by one and
 * moves the accepted modules into the list. Event handlers can refuse a file before it is loaded
 * or a module after. Outside design mode only one instance may live at a time, and GlobalSPIs
 * returns it.
 */
#include "plugin/SPIs.h"

#include <cstring>
#include <vector>

#include "platform/graphics/Picture.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/FindFile.h"
#include "platform/kernel/SystemFolders.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"
#include "platform/rtl/Text.h"

namespace {

// Set by the constructor outside design mode and cleared only by that same instance's destructor.
TSPIs *liveInstance = nullptr;
// While this is null, a format is registered only if an OnPictureRegister handler supplies a
// class.
TGraphicClass defaultGraphicClass = nullptr;

constexpr const char *kSusieKey = "\\Software\\Kuranobe\\Susie\\Plug-in";

constexpr const char *kSearchOptionNames[] = {"spsSusieDir", "spsAppDir", "spsCurrentDir", "spsSystemDir",
                                              "spsWindowsDir"};

// Handlers and the forced loader have no text form: a description can only
// leave them unset, and they read as empty while unset.
template <class Field> TProperty<TSPIs> Unassigned(const char *Name, Field TSPIs::*Member)
{
    // A set member reads as no text at all. Writing accepts only the empty text, which clears the
    // member, and answers false to anything else.
    return {Name,
            [Member](const TSPIs &S) {
                return S.*Member ? std::nullopt : std::optional<std::string>(std::string());
            },
            [Member](TSPIs &S, const std::string &Value) {
                if (!Value.empty())
                    return false;
                S.*Member = {};
                return true;
            }};
}

// A system folder by one of the Windows-style calls; a path longer than the
// customary 256 bytes is fetched again with the size the call asks for.
std::string SystemFolder(uint32_t (*Get)(char *, uint32_t))
{
    std::vector<char> buffer(256, '\0');
    // The call is told 255 although the buffer holds 256, so the last byte stays NUL.
    uint32_t n = Get(buffer.data(), 255);
    if (n == 0)
        return std::string();
    // A result of 256 or more is taken as the size needed: 300 leads to a buffer of 301 bytes and
    // a second call that is told 300.
    if (n >= buffer.size()) {
        buffer.assign(static_cast<size_t>(n) + 1, '\0');
        n = Get(buffer.data(), static_cast<uint32_t>(buffer.size() - 1));
        if (n == 0 || n >= buffer.size())
            return std::string();
    }
    // The delimiter matters because ScanFolder joins folder and name by plain concatenation.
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
    // A second instance throws before it touches the slot, so the first stays the live one.
    if (!Designing()) {
        if (liveInstance != nullptr)
            throw ESPIDupCreateSPIs("TSPIs は複数生成できません");
        liveInstance = this;
    }
}

TSPIs::~TSPIs()
{
    // Emptied before Clear, so GlobalSPIs already answers null while the modules are being freed.
    // A design-time instance leaves another's slot alone.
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
    // Count itself is a valid position here, meaning append, unlike in Items and Delete.
    if (Index < 0 || Index > Count())
        RaiseListIndexError(Index);
    // A null entry would only break every later reader of Items.
    if (!ASPI)
        return;
    // Taken before the move below, which leaves ASPI empty.
    TSPI *spi = ASPI.get();
    // The module is in the list before its formats are registered, so a handler can already find
    // it there. If registration throws, it stays in the list until the caller removes it, as
    // ScanFolder does through Discard.
    list_.insert(list_.begin() + Index, std::move(ASPI));
    // The cast below rests on this check. Modules of other classes stay in the list without
    // registering formats.
    if (Designing() || !spi->InheritsFrom(TInSPI::ClassInfo()))
        return;
    Register(static_cast<TInSPI &>(*spi));
}

void TSPIs::Register(TInSPI &ASPI)
{
    const int count = ASPI.Extensions().Count();
    for (int i = 0; i < count; ++i) {
        // Fetched anew for each extension entry, not for each pattern inside it.
        TGraphicClass graphicClass = DefaultGraphicClass();
        std::string patterns = ASPI.Extensions()[i];
        const std::string description = ASPI.Descriptions()[i];
        while (!patterns.empty()) {
            std::string piece;
            // Patterns are taken from the right: "*.jpg;*.jpeg" gives "*.jpeg" first, then
            // "*.jpg", whose swap empties the text and ends the loop.
            const size_t semicolon = patterns.rfind(';');
            if (semicolon == std::string::npos) {
                piece.swap(patterns);
            } else {
                piece = patterns.substr(semicolon + 1);
                patterns.erase(semicolon);
            }
            // Cuts through the first dot, so "*.jpg" becomes "jpg" and "*.tar.gz" becomes
            // "tar.gz"; a piece without a dot is kept whole.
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
    // The module is freed when spi goes out of scope, so a forced loader that points to it must be
    // reset first.
    if (GraphicForcedLoader == spi.get())
        GraphicForcedLoader = nullptr;
}

void TSPIs::Discard(const TSPI *ASPI)
{
    // Compares addresses without following ASPI, and does nothing when the module is not in the
    // list.
    for (int i = 0; i < Count(); ++i)
        if (list_[static_cast<size_t>(i)].get() == ASPI) {
            Delete(i);
            return;
        }
}

void TSPIs::Clear()
{
    // Goes through Delete so that the forced loader is reset along with its module.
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
    // The runner starts while the folders are read.
    const std::shared_ptr<void> modules = PrepareSPIModules();
    const std::string folder = ExtractFilePath(Mask);
    if (!folder.empty()) {
        ScanFolder(IncludeTrailingPathDelimiter(ExpandFileName(folder)), ExtractFileName(Mask));
        return;
    }

    if (SearchOptions & SearchOption(spsSusieDir)) {
        TRegistry registry;
        if (registry.OpenKey(kSusieKey, false)) {
            // A registry failure costs only this folder; the ones below are still searched.
            try {
                const std::string path = registry.ReadString("Path");
                // A relative folder would depend on wherever the viewer was
                // started, so only an absolute one is searched.
                if (IsAbsolutePath(path))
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

    // The search for plug-ins also finds the 64-bit Windows ones beside them.
    std::vector<std::string> masks{Mask};
    // Only this mask, in any letter case, gains the second one; a narrower mask such as "a*.spi"
    // is used alone.
    if (CompareText(Mask, "*.spi") == 0)
        masks.emplace_back("*.sph");
    // All paths are gathered before the first load: the plan below needs the complete list, and no
    // handler runs while an enumeration is open.
    std::vector<std::string> paths;
    for (const std::string &mask : masks) {
        TSearchRec found;
        if (FindFirst(Folder + mask, faReadOnly | faSysFile | faArchive, found) != 0)
            continue;
        // Created only after FindFirst succeeded, so FindClose ends an enumeration that was really
        // opened.
        TFindGuard guard(found);
        do {
            std::string path = Folder + found.Name;
            // Skips files loaded earlier, so repeated searches and overlapping folders add no
            // second module for a path already listed.
            if (IndexOf(path) == -1)
                paths.push_back(std::move(path));
        } while (FindNext(found) == 0);
    }

    // Without handlers between the loads, the runner may take them all at once.
    const std::shared_ptr<void> plan =
        OnSearching || OnSearch || OnPictureRegister ? nullptr : ExpectSPIModules(paths);
    for (const std::string &path : paths) {
        bool accept = true;
        if (OnSearching)
            OnSearching(this, path, accept);
        // Refused before loading, so none of the plug-in's code has run for this search.
        if (!accept)
            continue;
        // Null means the file is no usable plug-in and is skipped. The call stands outside the try
        // block, so an exception from it ends the whole search.
        std::unique_ptr<TSPI> spi = CreateSPI(path);
        if (!spi)
            continue;
        // Add empties spi, so the address is kept for Discard.
        const TSPI *loaded = spi.get();
        // An exception from a handler or from registration costs only this plug-in, and the loop
        // goes on with the next path.
        try {
            accept = true;
            if (OnSearch)
                OnSearch(this, spi.get(), accept);
            // A module that is not accepted still belongs to spi and is freed at the end of this
            // pass.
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
        // One matching class is enough; with no classes given, nothing is added.
        for (TClass c : Classes)
            if (spi->InheritsFrom(c)) {
                wanted = true;
                break;
            }
        if (!wanted)
            continue;
        // The extension decides the order, not the membership: a plug-in that does not name it is
        // still offered, further back.
        bool names = false;
        if (!ext.empty())
            for (const std::string &entry : spi->Extensions().Items())
                if (SameText(ExtractFileExt(entry), ext)) {
                    names = true;
                    break;
                }
        // Each match goes to the very front, so matches end up in reverse list order. With modules
        // A, B and C, of which A and C match, List grows from A to A, B and then to C, A, B.
        // Entries the caller already had in List are kept, behind the matches.
        if (names)
            List.insert(List.begin(), spi);
        else
            List.push_back(spi);
    }
}

const TPropertyTable &TSPIs::Properties() const
{
    // Built on the first call and shared by all instances; the accessors receive the instance as
    // an argument.
    static const TPropertyTable table = PropertiesOf<TSPIs>(
        TComponent::Properties(),
        {
            {"SearchOptions", TSetText<TSPISearchOptions>{kSearchOptionNames}, &TSPIs::SearchOptions},
            Unassigned("OnSearch", &TSPIs::OnSearch),
            Unassigned("OnSearching", &TSPIs::OnSearching),
            Unassigned("OnPictureRegister", &TSPIs::OnPictureRegister),
            {"AutoSearch", TBooleanText(), &TSPIs::AutoSearch},
            {"MacBinary", TBooleanText(), &TSPIs::MacBinary},
            {"GraphicPreview", TBooleanText(), &TSPIs::GraphicPreview},
            {"GraphicForcedLoader",
             [](const TSPIs &S) {
                 // Reads as the loader's file name, but writing is borrowed from Unassigned, so
                 // only an empty text is accepted and it clears the loader.
                 return std::optional<std::string>(S.GraphicForcedLoader != nullptr ? S.GraphicForcedLoader->FileName()
                                                                                     : std::string());
             },
             Unassigned("GraphicForcedLoader", &TSPIs::GraphicForcedLoader).Write},
        });
    return table;
}
