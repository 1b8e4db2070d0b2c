// TList: an ordered list of untyped references that it does not own.
#pragma once

#include <vector>

class TList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    void *Get(int Index) const;
    void *operator[](int Index) const { return Get(Index); }
    void Put(int Index, void *Item);
    int Add(void *Item);
    void Insert(int Index, void *Item);
    void Delete(int Index);
    int IndexOf(const void *Item) const;
    int Remove(const void *Item);
    void Clear() { items_.clear(); }

private:
    std::vector<void *> items_;
};
