/*
 * Clicks the item found for a shortcut; the root has no owner, so items_ alone frees it.
 */
#include "platform/ui/MainMenu.h"

TMainMenu::TMainMenu(TComponent *AOwner) : TComponent(AOwner), items_(std::make_unique<TMenuItem>(nullptr)) {}

TMainMenu::~TMainMenu() = default;

bool TMainMenu::IsShortCut(TShortCut ShortCut)
{
    TMenuItem *item = items_->FindShortCut(ShortCut);
    if (item == nullptr)
        return false;
    item->Click();
    return true;
}
