#include "StringList.h"

#include <algorithm>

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
    auto at = std::upper_bound(items_.begin(), items_.end(), S, [](const std::string &a, const std::string &b) {
        return AnsiCompareText(a, b) < 0;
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
    std::stable_sort(items_.begin(), items_.end(), [](const std::string &a, const std::string &b) {
        return AnsiCompareText(a, b) < 0;
    });
}
