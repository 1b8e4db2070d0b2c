#include "StringList.h"

#include <algorithm>
#include <string_view>

#include "Exception.h"
#include "Text.h"

const std::string &TStringList::Get(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return items_[static_cast<size_t>(Index)];
}

void TStringList::Put(int Index, std::string S)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    items_[static_cast<size_t>(Index)] = std::move(S);
}

int TStringList::Add(std::string S)
{
    if (!sorted_) {
        items_.push_back(std::move(S));
        return Count() - 1;
    }
    // After the last equal entry, so equal names keep their order of arrival.
    const std::wstring key = AnsiSortKey(S);
    auto at = std::upper_bound(items_.begin(), items_.end(), key, [](const std::wstring &k, const std::string &item) {
        return k < AnsiSortKey(item);
    });
    int index = static_cast<int>(at - items_.begin());
    items_.insert(at, std::move(S));
    return index;
}

void TStringList::Insert(int Index, std::string S)
{
    if (Index < 0 || Index > Count())
        RaiseListIndexError(Index);
    items_.insert(items_.begin() + Index, std::move(S));
}

void TStringList::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    items_.erase(items_.begin() + Index);
}

int TStringList::IndexOf(const std::string &S) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i], S))
            return static_cast<int>(i);
    return -1;
}

void TStringList::SetSorted(bool Value)
{
    if (Value && !sorted_)
        Sort();
    sorted_ = Value;
}

void TStringList::Sort()
{
    // One collation key per text, not one per comparison, all in one block,
    // and a sort that moves only small records: a folder of a hundred
    // thousand names sorts in a fraction of a second. The texts move only
    // once everything that can fail has been done.
    struct Entry {
        size_t Offset, Length, Index;
    };
    std::wstring keys;
    std::vector<Entry> entries;
    entries.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::wstring key = AnsiSortKey(items_[i]);
        entries.push_back({keys.size(), key.size(), i});
        keys += key;
    }
    const wchar_t *base = keys.data();
    std::stable_sort(entries.begin(), entries.end(), [base](const Entry &a, const Entry &b) {
        return std::wstring_view(base + a.Offset, a.Length) < std::wstring_view(base + b.Offset, b.Length);
    });
    std::vector<std::string> sorted(items_.size());
    for (size_t i = 0; i < entries.size(); ++i)
        sorted[i].swap(items_[entries[i].Index]);
    items_.swap(sorted);
}
