/*
 * Keeps a menu tree linked from both ends: an item's parent pointer and its place in the parent's
 * list change together. The lists hold bare pointers, so the destructor unlinks an item from its
 * children and its parent. The shortcut search goes depth first and skips disabled branches.
 */
#include "platform/ui/MenuItem.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"

TMenuItem::TMenuItem(TComponent *AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem()
{
    // The children may outlive this item; with a null parent their destructors don't call Remove
    // on a freed object.
    for (TMenuItem *item : items_)
        item->parent_ = nullptr;
    if (parent_ != nullptr)
        parent_->Remove(this);
}

TMenuItem *TMenuItem::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return items_[static_cast<size_t>(Index)];
}

void TMenuItem::Add(TMenuItem *Item)
{
    // Detaching first keeps an item in one list only; adding it again to the same parent moves it
    // to the end.
    if (Item->parent_ != nullptr)
        Item->parent_->Remove(Item);
    Item->parent_ = this;
    items_.push_back(Item);
}

void TMenuItem::Remove(TMenuItem *Item)
{
    auto at = std::find(items_.begin(), items_.end(), Item);
    if (at == items_.end())
        return;
    items_.erase(at);
    Item->parent_ = nullptr;
}

void TMenuItem::Click()
{
    if (Enabled && OnClick)
        OnClick(this);
}

TMenuItem *TMenuItem::FindShortCut(TShortCut Value)
{
    if (!Enabled)
        return nullptr;
    for (TMenuItem *item : items_) {
        if (!item->Enabled)
            continue;
        // Without the scNone test, a search for 0 would match the first enabled item that has no
        // shortcut.
        if (Value != scNone && item->ShortCut == Value)
            return item;
        if (TMenuItem *found = item->FindShortCut(Value))
            return found;
    }
    return nullptr;
}

const TPropertyTable &TMenuItem::Properties() const
{
    static const TPropertyTable table = PropertiesOf<TMenuItem>(
        TComponent::Properties(),
        {
            {"Caption", TStringText(), &TMenuItem::Caption},
            {"Enabled", TBooleanText(), &TMenuItem::Enabled},
            {"ShortCut", TIntegerText<TShortCut>{0, 0xFFFF}, &TMenuItem::ShortCut},
            {"Visible", TBooleanText(), &TMenuItem::Visible},
        });
    return table;
}
