/*
 * Checks the stored form of menu shortcuts, a key code in the low byte with modifier bits above
 * it, in both directions, and then the search for a shortcut through a menu tree. The fixture
 * builds a fresh tree for each test, and its click handlers collect captions, so a test sees which
 * items were reached and in what order.
 */
#include <gtest/gtest.h>

#include "platform/ui/MainMenu.h"
#include "platform/ui/ShortCut.h"

TEST(ShortCutToText, ShowsTheStoredValuesAsTheMenuShowsThem)
{
    // The bits are 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt. A key without a name,
    // such as 0x07, gives an empty text and not a lone "Ctrl+".
    const std::pair<TShortCut, const char *> cases[] = {
        {16460, "Ctrl+L"}, {45, "Ins"},        {46, "Del"},          {16467, "Ctrl+S"},
        {16449, "Ctrl+A"}, {0, ""},            {0x2000 | 0x74, "Shift+F5"}, {0x8000 | 'X', "Alt+X"},
        {0x4000 | 0x07, ""}, {0x6000 | 'Q', "Shift+Ctrl+Q"}, {0xBB, "+"}, {0xBD, "-"}, {0x2000 | 'R', "Shift+R"},
        {0x7A, "F11"}, {0x27, "Right"}, {0x08, "BkSp"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(ShortCutToText(value), text) << value;
}

TEST(ShortCut, CombinesKeyAndModifiersIntoTheStoredEncoding)
{
    EXPECT_EQ(ShortCut('L', ssCtrl), 16460);
    EXPECT_EQ(ShortCut(VK_INSERT, 0), 45);
    EXPECT_EQ(ShortCut(VK_DELETE, 0), 46);
    EXPECT_EQ(ShortCut('S', ssCtrl | ssShift), 0x6000 | 'S');
    // 0x1FF does not fit the low byte and would run into the bits above it, so it yields no
    // shortcut at all.
    EXPECT_EQ(ShortCut(0x1FF, 0), scNone);
}

// A menu tree: bar > [visible "File" > [N1 Ctrl+L], hidden "kakusi" > [saki Ctrl+S]].
class MenuShortCuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = std::make_unique<TComponent>(nullptr);
        menu = new TMainMenu(owner.get());
        file = Item(&menu->Items(), "File", 0);
        n1 = Item(file, "N1", 16460);
        hidden = Item(&menu->Items(), "kakusi", 0);
        hidden->Visible = false;
        saki = Item(hidden, "saki", 16467);
        saki->Visible = false;
    }
    TMenuItem *Item(TMenuItem *Parent, const char *Caption, TShortCut Key)
    {
        auto *item = new TMenuItem(owner.get());
        item->Caption = Caption;
        item->ShortCut = Key;
        item->OnClick = [this](TObject *Sender) { clicked.push_back(static_cast<TMenuItem *>(Sender)->Caption); };
        Parent->Add(item);
        return item;
    }
    std::unique_ptr<TComponent> owner;
    TMainMenu *menu = nullptr;
    TMenuItem *file = nullptr, *n1 = nullptr, *hidden = nullptr, *saki = nullptr;
    std::vector<std::string> clicked;
};

TEST_F(MenuShortCuts, WorkWhetherOrNotTheItemsAreVisible)
{
    EXPECT_TRUE(menu->IsShortCut(16460));
    EXPECT_TRUE(menu->IsShortCut(16467));
    EXPECT_FALSE(menu->IsShortCut(16449));
    EXPECT_EQ(clicked, (std::vector<std::string>{"N1", "saki"}));
}

TEST_F(MenuShortCuts, NeedTheItemAndEveryParentEnabled)
{
    hidden->Enabled = false;
    EXPECT_FALSE(menu->IsShortCut(16467));
    // The two flags swap roles, so now the item's own flag is the one that blocks the shortcut.
    saki->Enabled = false;
    hidden->Enabled = true;
    EXPECT_FALSE(menu->IsShortCut(16467));
    EXPECT_TRUE(clicked.empty());
}

TEST_F(MenuShortCuts, ItemsFreedInAnyOrderLeaveNoDanglingParent)
{
    delete file;
    // Deleting the parent detaches its child and does not free it: n1 can still be read, but is
    // out of the menu's reach, so its shortcut is no longer found.
    EXPECT_EQ(n1->Parent(), nullptr);
    EXPECT_EQ(menu->Items().Count(), 1);
    EXPECT_FALSE(menu->IsShortCut(16460));
}
