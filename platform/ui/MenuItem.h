// TMenuItem: one entry of a menu tree. Its owner (the form) frees it; its
// parent only arranges it, so freeing either order is safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/ui/ShortCut.h"

using TNotifyEvent = std::function<void(TObject *Sender)>;

class TMenuItem : public TComponent {
    LUMORA_CLASS(TMenuItem, TComponent)
public:
    explicit TMenuItem(TComponent *AOwner);
    ~TMenuItem() override;

    std::string Caption;
    TShortCut ShortCut = scNone;
    bool Visible = true;
    bool Enabled = true;
    TNotifyEvent OnClick;

    // A caption of "-" draws a separator line.
    bool IsLine() const { return Caption == "-"; }

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem *Items(int Index) const;
    TMenuItem *Parent() const { return parent_; }
    void Add(TMenuItem *Item);
    void Remove(TMenuItem *Item);

    // Runs OnClick when the item is enabled.
    virtual void Click();
    // The enabled item in this tree whose shortcut is ShortCut, every parent
    // enabled too; visibility does not matter.
    TMenuItem *FindShortCut(TShortCut ShortCut);

    const TPropertyTable &Properties() const override;

private:
    TMenuItem *parent_ = nullptr;
    std::vector<TMenuItem *> items_;
};
