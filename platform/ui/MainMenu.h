// TMainMenu: the menu bar of a form, a tree of TMenuItem under one root.
#pragma once

#include <memory>

#include "platform/ui/MenuItem.h"

class TMainMenu : public TComponent {
    LUMORA_CLASS(TMainMenu, TComponent)
public:
    explicit TMainMenu(TComponent *AOwner);
    ~TMainMenu() override;

    // The root; its children stand in the menu bar.
    TMenuItem &Items() const { return *items_; }
    // Clicks the item that ShortCut belongs to; false when none takes it.
    bool IsShortCut(TShortCut ShortCut);

private:
    std::unique_ptr<TMenuItem> items_;
};
