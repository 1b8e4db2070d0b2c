/*
 * Keeps a control's bounds, visibility and parent link in step with its form. The setters return
 * early when nothing changes; otherwise they store the new state and have the form realign. The
 * property table leads a form description through the same setters.
 */
#include "platform/ui/Control.h"

#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"
#include "platform/ui/Form.h"

TControl::TControl(TComponent *AOwner) : TComponent(AOwner) {}

TControl::~TControl()
{
    // Lets the form drop its link before the control is gone.
    SetParent(nullptr);
}

void TControl::SetParent(TForm *Value)
{
    if (parent_ == Value)
        return;
    // The old form lets go before the new one takes over, and parent_ already names the new form
    // when InsertControl runs.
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
    // Compared after clamping, so a width of -5 on a control already 0 wide changes nothing and
    // causes no Realign.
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

const TPropertyTable &TControl::Properties() const
{
    static const TIntegerText<int32_t> coordinate{INT32_MIN, INT32_MAX};
    // Built on the first call and shared by all controls. A coordinate is read from its field but
    // written through SetBounds with the other three kept, so clamping and Realign apply to each
    // one.
    static const TPropertyTable table = PropertiesOf<TControl>(
        TComponent::Properties(),
        {
            {"Enabled", TBooleanText(), &TControl::Enabled},
            {"Height", coordinate, &TControl::height_,
             [](TControl &C, int32_t V) { C.SetBounds(C.left_, C.top_, C.width_, V); }},
            {"Left", coordinate, &TControl::left_,
             [](TControl &C, int32_t V) { C.SetBounds(V, C.top_, C.width_, C.height_); }},
            {"TabOrder", TIntegerText<int>{INT32_MIN, INT32_MAX}, &TControl::TabOrder},
            {"Top", coordinate, &TControl::top_,
             [](TControl &C, int32_t V) { C.SetBounds(C.left_, V, C.width_, C.height_); }},
            {"Visible", TBooleanText(), &TControl::visible_, &TControl::SetVisible},
            {"Width", coordinate, &TControl::width_,
             [](TControl &C, int32_t V) { C.SetBounds(C.left_, C.top_, V, C.height_); }},
        });
    return table;
}
