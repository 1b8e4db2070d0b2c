/*
 * Keeps pointers in a vector and checks each index against Count() before touching it. Removing an
 * entry only drops the pointer, and the object it refers to is left alone.
 */
#include "List.h"

#include "Exception.h"

void *TList::Get(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return items_[static_cast<size_t>(Index)];
}

void TList::Put(int Index, void *Item)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    items_[static_cast<size_t>(Index)] = Item;
}

int TList::Add(void *Item)
{
    items_.push_back(Item);
    return Count() - 1;
}

void TList::Insert(int Index, void *Item)
{
    // Index may equal Count() here, which appends.
    if (Index < 0 || Index > Count())
        RaiseListIndexError(Index);
    items_.insert(items_.begin() + Index, Item);
}

void TList::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    items_.erase(items_.begin() + Index);
}

int TList::IndexOf(const void *Item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == Item)
            return static_cast<int>(i);
    return -1;
}

int TList::Remove(const void *Item)
{
    // Only the first match goes; a duplicate stays, and -1 reports that nothing matched.
    int i = IndexOf(Item);
    if (i >= 0)
        Delete(i);
    return i;
}
