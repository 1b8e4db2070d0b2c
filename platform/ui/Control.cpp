#include "platform/ui/Control.h"

#include "platform/rtl/Text.h"
#include "platform/ui/Form.h"
#include "platform/ui/PropertyText.h"

TControl::TControl(TComponent *AOwner) : TComponent(AOwner) {}

TControl::~TControl()
{
    SetParent(nullptr);
}

void TControl::SetParent(TForm *Value)
{
    if (parent_ == Value)
        return;
    if (parent_ != nullptr)
        parent_->RemoveControl(this);
    parent_ = Value;
    if (parent_ != nullptr)
        parent_->InsertControl(this);
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
    if (AWidth < 0)
        AWidth = 0;
    if (AHeight < 0)
        AHeight = 0;
    if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_)
        return;
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
    if (parent_ != nullptr)
        parent_->Realign();
}

void TControl::SetVisible(bool Value)
{
    if (visible_ == Value)
        return;
    visible_ = Value;
    if (parent_ != nullptr)
        parent_->Realign();
}

void TControl::Invalidate()
{
    if (parent_ != nullptr && visible_)
        parent_->Invalidate();
}

bool TControl::WriteProperty(const std::string &Property, const std::string &Value)
{
    auto setInt = [&](auto apply) {
        std::optional<int64_t> n = PropertyInteger(Value);
        if (!n || *n < INT32_MIN || *n > INT32_MAX)
            return false;
        apply(static_cast<int32_t>(*n));
        return true;
    };
    if (SameText(Property, "Left"))
        return setInt([&](int32_t v) { SetBounds(v, top_, width_, height_); });
    if (SameText(Property, "Top"))
        return setInt([&](int32_t v) { SetBounds(left_, v, width_, height_); });
    if (SameText(Property, "Width"))
        return setInt([&](int32_t v) { SetBounds(left_, top_, v, height_); });
    if (SameText(Property, "Height"))
        return setInt([&](int32_t v) { SetBounds(left_, top_, width_, v); });
    if (SameText(Property, "TabOrder"))
        return setInt([&](int32_t v) { TabOrder = v; });
    if (SameText(Property, "Visible")) {
        bool v = true;
        if (!PropertyBoolean(Value, v))
            return false;
        SetVisible(v);
        return true;
    }
    if (SameText(Property, "Enabled"))
        return PropertyBoolean(Value, Enabled);
    return TComponent::WriteProperty(Property, Value);
}

std::optional<std::string> TControl::ReadProperty(const std::string &Property) const
{
    if (SameText(Property, "Left"))
        return std::to_string(left_);
    if (SameText(Property, "Top"))
        return std::to_string(top_);
    if (SameText(Property, "Width"))
        return std::to_string(width_);
    if (SameText(Property, "Height"))
        return std::to_string(height_);
    if (SameText(Property, "Visible"))
        return BooleanText(visible_);
    if (SameText(Property, "Enabled"))
        return BooleanText(Enabled);
    return TComponent::ReadProperty(Property);
}

std::vector<std::string> TControl::PublishedProperties() const
{
    std::vector<std::string> names = TComponent::PublishedProperties();
    names.insert(names.end(), {"Enabled", "Height", "Left", "TabOrder", "Top", "Visible", "Width"});
    return names;
}
