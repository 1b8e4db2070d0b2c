#include "platform/ui/FileListBox.h"

#include <vector>

#include "platform/kernel/Files.h"
#include "platform/kernel/FindFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/ui/PropertyText.h"

namespace {

bool HasWildcards(const std::string &S)
{
    return S.find_first_of("*?") != std::string::npos;
}

std::string WithoutTrailingDelimiter(std::string Path)
{
    while (Path.size() > 1 && Path.back() == PathDelim)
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
    std::string folder = WithoutTrailingDelimiter(ExpandFileName(Value.empty() ? GetCurrentDir() : Value));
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
        if (!pattern.empty() && pattern.find(PathDelim) == std::string::npos)
            for (const std::string &n : names)
                if (MatchesMask(n, pattern))
                    entries.push_back(n);
        start = end + 1;
    }
    for (std::string &e : entries)
        items_.Add(std::move(e));
    items_.Sort();
}

bool TFileListBox::WriteProperty(const std::string &Property, const std::string &Value)
{
    if (SameText(Property, "Mask")) {
        SetMask(Value);
        return true;
    }
    if (SameText(Property, "ItemHeight")) {
        std::optional<int64_t> n = PropertyInteger(Value);
        if (!n || *n < 0 || *n > 4096)
            return false;
        ItemHeight = static_cast<int>(*n);
        return true;
    }
    return TControl::WriteProperty(Property, Value);
}

std::optional<std::string> TFileListBox::ReadProperty(const std::string &Property) const
{
    if (SameText(Property, "Mask"))
        return mask_;
    if (SameText(Property, "Directory"))
        return directory_;
    return TControl::ReadProperty(Property);
}

std::vector<std::string> TFileListBox::PublishedProperties() const
{
    std::vector<std::string> names = TControl::PublishedProperties();
    names.insert(names.end(), {"ItemHeight", "Mask"});
    return names;
}
