// TControl: a part placed on a form, with bounds, visibility and enabling.
// The form arranges it; the form's owner frees it.
#pragma once

#include <cstdint>

#include "platform/rtl/Component.h"
#include "platform/ui/Backend.h"

class TForm;

class TControl : public TComponent {
    LUMORA_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent *AOwner);
    ~TControl() override;

    TForm *Parent() const { return parent_; }
    void SetParent(TForm *Value);

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    bool Visible() const { return visible_; }
    void SetVisible(bool Value);
    // A disabled control takes no mouse input; it goes to the form.
    bool Enabled = true;
    int TabOrder = -1;

    // Draws the control onto the form's client canvas.
    // Paints its part of Target (client coordinates); false when it left
    // Target as it was, so that the form fills it.
    virtual bool Paint(const TPaintTarget &Target, uint32_t Background)
    {
        (void)Target;
        (void)Background;
        return false;
    }
    void Invalidate();
    // Whether the control is shown whole, scaled down, when the form cannot
    // take its size; the form then keeps its aspect.
    virtual bool ScalesToFit() const { return false; }
    // The scroll bars the control needs in the form's client area, if any,
    // and the user's move of one of them.
    virtual void GetScrollBars(TScrollBarInfo &Horizontal, TScrollBarInfo &Vertical) const
    {
        (void)Horizontal;
        (void)Vertical;
    }
    virtual void ScrollTo(TScrollBarKind Kind, int32_t Position)
    {
        (void)Kind;
        (void)Position;
    }

    const TPropertyTable &Properties() const override;

private:
    friend class TForm;
    TForm *parent_ = nullptr;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
};
