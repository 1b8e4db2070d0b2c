#include "platform/ui/MenuItem.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/PropertyText.h"

TMenuItem::TMenuItem(TComponent *AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem()
{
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
        if (Value != scNone && item->ShortCut == Value)
            return item;
        if (TMenuItem *found = item->FindShortCut(Value))
            return found;
    }
    return nullptr;
}

bool TMenuItem::WriteProperty(const std::string &Property, const std::string &Value)
{
    if (SameText(Property, "Caption")) {
        Caption = Value;
        return true;
    }
    if (SameText(Property, "ShortCut")) {
        std::optional<int64_t> n = PropertyInteger(Value);
        if (!n || *n < 0 || *n > 0xFFFF)
            return false;
        ShortCut = static_cast<TShortCut>(*n);
        return true;
    }
    if (SameText(Property, "Visible"))
        return PropertyBoolean(Value, Visible);
    if (SameText(Property, "Enabled"))
        return PropertyBoolean(Value, Enabled);
    return TComponent::WriteProperty(Property, Value);
}

std::optional<std::string> TMenuItem::ReadProperty(const std::string &Property) const
{
    if (SameText(Property, "Caption"))
        return Caption;
    if (SameText(Property, "ShortCut"))
        return std::to_string(ShortCut);
    if (SameText(Property, "Visible"))
        return BooleanText(Visible);
    if (SameText(Property, "Enabled"))
        return BooleanText(Enabled);
    return TComponent::ReadProperty(Property);
}

std::vector<std::string> TMenuItem::PublishedProperties() const
{
    std::vector<std::string> names = TComponent::PublishedProperties();
    names.insert(names.end(), {"Caption", "Enabled", "ShortCut", "Visible"});
    return names;
}
