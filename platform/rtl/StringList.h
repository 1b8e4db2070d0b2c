// TStringList: a list of texts. Plain by default (unsorted, duplicates kept);
// when Sorted, kept in the locale's case-insensitive order by a stable sort,
// so equal names stay side by side.
#pragma once

#include <string>
#include <vector>

class TStringList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string &Get(int Index) const;
    const std::string &operator[](int Index) const { return Get(Index); }
    void Put(int Index, std::string S);
    int Add(std::string S);
    void Insert(int Index, std::string S);
    void Delete(int Index);
    void Clear() { items_.clear(); }
    int IndexOf(const std::string &S) const;

    bool Sorted() const { return sorted_; }
    void SetSorted(bool Value);
    // Sorts by the locale's case-insensitive order; equal texts keep their order.
    void Sort();

    const std::vector<std::string> &Items() const { return items_; }

private:
    std::vector<std::string> items_;
    bool sorted_ = false;
};
