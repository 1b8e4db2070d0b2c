/*
 * Drives a form through the calls a window would make and checks what its handlers, message boxes
 * and recorded window show. Wheel messages go through WindowMouseWheel, which turns distances into
 * steps, and keys go through WindowKeyDown, which looks for a menu item with that shortcut. The
 * last tests load pictures into an auto-sized image and compare the size and pixels of the
 * backend's window.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Graphic.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainMenu.h"
#include "platform/ui/ScriptedBackend.h"
#include "tests/ui/TestFolder.h"

namespace {

struct WheelCase {
    std::vector<int32_t> Deltas;
    // The steps each message makes: "D" wheel down (next), "U" wheel up.
    std::vector<std::string> Steps;
};

} // namespace

TEST(FormWheel, MakesAStepPer120AndCarriesTheRemainder)
{
    // A step is made for each full 120, and the rest is kept with its sign. For three messages of
    // -100 the sum is -100 with no step, then -200 with one step and -80 left, then -180 with one
    // step and -60 left. Opposite movements cancel: 60 after -60 leaves nothing.
    const WheelCase cases[] = {
        {{-120}, {"D"}},
        {{-240}, {"DD"}},
        {{60, 60}, {"", "U"}},
        {{60}, {""}},
        {{-60, 60}, {"", ""}},
        {{-100, -100, -100}, {"", "D", "D"}},
        {{360}, {"UUU"}},
        {{-120, 120}, {"D", "U"}},
        {{70, -70, -120}, {"", "", "D"}},
        {{-119, -1}, {"", "D"}},
    };
    for (const WheelCase &c : cases) {
        // A new form for each case starts with no remainder from the one before.
        TScriptedBackend backend;
        TApplication app(backend);
        TForm form(nullptr, app);
        std::string steps;
        form.OnMouseWheelDown = [&](TObject *, TShiftState, TPoint, bool &) { steps += "D"; };
        form.OnMouseWheelUp = [&](TObject *, TShiftState, TPoint, bool &) { steps += "U"; };
        std::vector<std::string> seen;
        for (int32_t d : c.Deltas) {
            // Cleared before each message, so every entry in seen holds the steps of one message
            // only.
            steps.clear();
            form.WindowMouseWheel(d, 0, {});
            seen.push_back(steps);
        }
        EXPECT_EQ(seen, c.Steps) << "first delta " << c.Deltas.front();
    }
}

TEST(FormWheel, AnErrorInAStepIsShownAndTheProgramGoesOn)
{
    TScriptedBackend backend;
    TApplication app(backend);
    app.SetTitle("Lumora");
    TForm form(nullptr, app);
    int steps = 0;
    form.OnMouseWheelDown = [&](TObject *, TShiftState, TPoint, bool &) {
        ++steps;
        throw EInvalidGraphic("Susie Plugins could not decode");
    };
    form.WindowMouseWheel(-120, 0, {});
    // The second message must still reach the handler: the first error was shown in a box and did
    // not leave WindowMouseWheel.
    form.WindowMouseWheel(-120, 0, {});
    EXPECT_EQ(steps, 2);
    ASSERT_EQ(backend.Boxes.size(), 2u);
    EXPECT_EQ(backend.Boxes[1].Text, "Susie Plugins could not decode.");
}

TEST(FormKeys, AShortCutRunsItsItemAndOtherKeysPassOn)
{
    TScriptedBackend backend;
    TApplication app(backend);
    TForm form(nullptr, app);
    auto *menu = new TMainMenu(&form);
    auto *hidden = new TMenuItem(&form);
    hidden->Visible = false;
    auto *saki = new TMenuItem(&form);
    // 16467 is 16384 for Ctrl plus 83, the code of S, so the same key without Ctrl must not match.
    saki->ShortCut = 16467;
    saki->Visible = false;
    int clicks = 0;
    saki->OnClick = [&](TObject *) { ++clicks; };
    menu->Items().Add(hidden);
    // The item is invisible and sits under an invisible parent, yet its shortcut still works:
    // hiding affects the display, not the key search.
    hidden->Add(saki);
    form.SetMenu(menu);
    // True means that the key was used; false leaves it for other handling.
    EXPECT_TRUE(form.WindowKeyDown('S', ssCtrl));
    EXPECT_FALSE(form.WindowKeyDown('S', 0));
    EXPECT_FALSE(form.WindowKeyDown('A', ssCtrl));
    EXPECT_EQ(clicks, 1);
}

TEST(FormAutoSize, TheClientTakesThePictureSizeAndHiddenPartsDoNotCount)
{
    TCurrentDirGuard cwd;
    TTempFolder dir;
    dir.Write("wide.bmp", BmpBytes(40, 30, 0x112233));
    TScriptedBackend backend;
    TApplication app(backend);
    TForm form(nullptr, app);
    form.SetClientSize(300, 200);
    form.SetAutoSize(true);
    auto *image = new TImage(&form);
    image->AutoSize = true;
    image->SetParent(&form);
    image->SetBounds(0, 0, 300, 200);
    auto *list = new TFileListBox(&form);
    list->SetParent(&form);
    list->SetVisible(false);
    // If the hidden list counted, the client would have to reach 161 by 354 (16 + 145 and 24 +
    // 330), so the 40 by 30 expected below proves that it does not.
    list->SetBounds(16, 24, 145, 330);
    form.SetPosition(192, 133);
    form.Show();
    ASSERT_NE(backend.MainWindow(), nullptr);
    // Before a picture is loaded, the image keeps the bounds it was given, and the window is as
    // wide as they are.
    EXPECT_EQ(backend.MainWindow()->ClientWidth, 300);

    image->Picture().LoadFromFile(dir / "wide.bmp");
    // The load resizes the image, and after Update the window has the new size while its position
    // stays.
    form.Update();
    const TScriptedBackend::Window &w = *backend.MainWindow();
    EXPECT_EQ(w.ClientWidth, 40);
    EXPECT_EQ(w.ClientHeight, 30);
    EXPECT_EQ(w.Left, 192);
    EXPECT_EQ(w.Top, 133);
    ASSERT_EQ(w.Content.Width, 40);
    ASSERT_EQ(w.Content.Height, 30);
    EXPECT_EQ(w.Content.Pixels[0] & 0xFFFFFF, 0x112233u);
    // Index 39 + 29 * 40 = 1199 is the last of the 1200 pixels, the bottom right corner. The mask
    // leaves the top byte out of the comparison.
    EXPECT_EQ(w.Content.Pixels[39 + 29 * 40] & 0xFFFFFF, 0x112233u);
}

TEST(FormAutoSize, AFailedLoadKeepsPictureAndSize)
{
    TCurrentDirGuard cwd;
    TTempFolder dir;
    dir.Write("a.bmp", BmpBytes(20, 10, 0xFF0000));
    dir.Write("broken.bmp", "not a picture");
    TScriptedBackend backend;
    TApplication app(backend);
    TForm form(nullptr, app);
    form.SetAutoSize(true);
    auto *image = new TImage(&form);
    image->AutoSize = true;
    image->SetParent(&form);
    image->Picture().LoadFromFile(dir / "a.bmp");
    // The load must fail without touching the picture already there: the window shown afterwards
    // still has the width and the red of a.bmp.
    EXPECT_THROW(image->Picture().LoadFromFile(dir / "broken.bmp"), EInvalidGraphic);
    form.Show();
    EXPECT_EQ(backend.MainWindow()->ClientWidth, 20);
    EXPECT_EQ(backend.MainWindow()->Content.Pixels[0] & 0xFFFFFF, 0xFF0000u);
}
