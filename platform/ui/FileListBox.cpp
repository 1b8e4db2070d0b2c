#include "platform/ui/FileListBox.h"

#include <vector>

#include "platform/kernel/Files.h"
#include "platform/kernel/FindFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"
#include "platform/rtl/Text.h"

namespace {

bool HasWildcards(const std::string &S)
{
    return S.find_first_of("*?") != std::string::npos;
}

std::string WithoutTrailingDelimiter(std::string Path)
{
    while (Path.size() > 1 && IsPathDelimiter(Path.back()))
        Path.pop_back();
    return Path;
}

} // namespace

TFileListBox::TFileListBox(TComponent *AOwner) : TControl(AOwner), directory_(GetCurrentDir()) {}

void TFileListBox::Loaded()
{
    TControl::Loaded();
    ReadFileNames();
}

void TFileListBox::SetMask(const std::string &Value)
{
    if (Value == mask_)
        return;
    mask_ = Value;
    ReadFileNames();
}

void TFileListBox::SetDirectory(const std::string &Value)
{
    // The folder as the file system resolves it, so that "link/.." is where
    // the link leads and not the folder holding it: the entries are then the
    // files that a path through it names. A folder that is not there keeps
    // its spelling for the error.
    const std::string given = Value.empty() ? GetCurrentDir() : Value;
    std::string folder = RealPath(given);
    if (folder.empty())
        folder = WithoutTrailingDelimiter(ExpandFileName(given));
    if (SameFileName(folder, directory_))
        return;
    SetCurrentDir(folder);
    directory_ = folder;
    ReadFileNames();
}

void TFileListBox::SetItemIndex(int Value)
{
    itemIndex_ = (Value >= 0 && Value < Count()) ? Value : -1;
}

std::string TFileListBox::FileName() const
{
    if (itemIndex_ < 0)
        return {};
    return IncludeTrailingPathDelimiter(directory_) + items_.Get(itemIndex_);
}

void TFileListBox::SetFileName(const std::string &Value)
{
    if (Value.empty() || SameFileName(Value, FileName()))
        return;
    std::string folder = ExtractFilePath(Value);
    std::string name = ExtractFileName(Value);
    if (!name.empty() && !HasWildcards(name) && !FileExists(Value)) {
        folder = Value;
        name.clear();
    }
    SetDirectory(folder);
    if (HasWildcards(name)) {
        SetMask(name);
        return;
    }
    if (name.empty())
        return;
    auto select = [&] {
        int found = -1;
        for (int i = 0; i < Count() && found < 0; ++i)
            if (SameFileName(items_.Get(i), name))
                found = i;
        SetItemIndex(found);
    };
    select();
    if (!FileExists(IncludeTrailingPathDelimiter(directory_) + name))
        throw EInOutError(Format("不正なファイル名 - %s", Value.c_str()));
    if (itemIndex_ < 0) {
        SetMask(name);
        select();
    }
}

void TFileListBox::ReadFileNames()
{
    if ((ComponentState() & csLoading) != 0)
        return;
    items_.Clear();
    itemIndex_ = -1;
    // Started in a folder that is gone: no entries until a picture is opened.
    if (directory_.empty())
        return;
    SetCurrentDir(directory_);
    ++readCount_;

    // One pass over the folder serves every pattern.
    std::vector<std::string> names;
    TSearchRec rec;
    if (FindFirst(IncludeTrailingPathDelimiter(directory_) + "*", faReadOnly | faArchive, rec, TFindDetails::fdNamesOnly) == 0) {
        do {
            if ((rec.Attr & (faDirectory | faHidden | faSysFile | faVolumeID)) == 0)
                names.push_back(rec.Name);
        } while (FindNext(rec) == 0);
        FindClose(rec);
    }

    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= mask_.size()) {
        size_t end = mask_.find(';', start);
        if (end == std::string::npos)
            end = mask_.size();
        std::string pattern = mask_.substr(start, end - start);
        // A pattern naming a folder would reach outside this one: entries are bare names.
        if (!pattern.empty() && pattern.find_first_of(PathDelimiters) == std::string::npos)
            for (const std::string &n : names)
                if (MatchesMask(n, pattern))
                    entries.push_back(n);
        start = end + 1;
    }
    for (std::string &e : entries)
        items_.Add(std::move(e));
    items_.Sort();
}

const TPropertyTable &TFileListBox::Properties() const
{
    static const TPropertyTable table = PropertiesOf<TFileListBox>(
        TControl::Properties(),
        {
            {"ItemHeight", TIntegerText<int>{0, 4096}, &TFileListBox::ItemHeight},
            {"Mask", TStringText(), &TFileListBox::Mask, &TFileListBox::SetMask},
        });
    return table;
}
