// The view of the picture on a screen of the test's making: whole pictures
// in the work area, zoom, pan, turns and full screen. The picture itself is
// never changed.
#include <gtest/gtest.h>

#include "tests/app/ViewerFixture.h"

namespace {

// A grey picture with blocks of Block pixels in its corners: red top left,
// green top right, blue bottom left, yellow bottom right.
std::string CornersBmp(int Width, int Height, int Block)
{
    const int stride = (Width * 3 + 3) & ~3;
    std::string rows(size_t(stride) * size_t(Height), '\0');
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint32_t c = 0x808080;
            const bool left = x < Block, right = x >= Width - Block, top = y < Block, bottom = y >= Height - Block;
            if (top && left)
                c = 0xFF0000;
            else if (top && right)
                c = 0x00FF00;
            else if (bottom && left)
                c = 0x0000FF;
            else if (bottom && right)
                c = 0xFFFF00;
            char *p = rows.data() + size_t(Height - 1 - y) * size_t(stride) + size_t(x) * 3;
            p[0] = static_cast<char>(c & 0xFF);
            p[1] = static_cast<char>(c >> 8 & 0xFF);
            p[2] = static_cast<char>(c >> 16);
        }
    std::string file = BmpBytes(Width, Height, 0);
    return file.substr(0, 54) + rows;
}

class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        pictures.Write("big.bmp", CornersBmp(1200, 800, 100));
        pictures.Write("small.bmp", BmpBytes(200, 100, 0x336699));
        pictures.Write("tiny.bmp", BmpBytes(16, 16, 0x336699));
        viewer.backend.Metrics = metrics;
    }
    TForm1 &Open(const std::string &Name)
    {
        TForm1 &form = viewer.Start(pictures.Path(), {pictures / Name});
        return form;
    }
    TScrollBarInfo Horizontal() { return viewer.Window().Horizontal; }
    TScrollBarInfo Vertical() { return viewer.Window().Vertical; }
    uint32_t Shown(int X, int Y)
    {
        const TRaster &c = viewer.Window().Content;
        return c.Pixels.at(size_t(Y) * size_t(c.Width) + size_t(X)) & 0xFFFFFF;
    }

    // An 800 x 600 screen with a panel of 40 at its bottom.
    TWindowMetrics metrics{TRect{0, 0, 800, 600}, TRect{0, 0, 800, 560}, 2, 20, 2, 2, 20, 120, 15};
    TCurrentDirGuard cwd;
    TTempFolder pictures;
    TViewer viewer;
};

} // namespace

TEST_F(View, APictureLargerThanTheWorkAreaIsShownWholeInsideIt)
{
    TForm1 &form = Open("big.bmp");
    // 796 x 518 is what the work area leaves; the picture's aspect makes it 777 x 518.
    EXPECT_EQ(viewer.Window().ClientWidth, 777);
    EXPECT_EQ(viewer.Window().ClientHeight, 518);
    // Moved just as far as it must to lie inside the work area.
    EXPECT_EQ(viewer.Window().Left, 800 - (2 + 777 + 2));
    EXPECT_EQ(viewer.Window().Top, 560 - (20 + 20 + 518 + 2));
    EXPECT_EQ(form.Image1->Picture().Width(), 1200);
    EXPECT_EQ(form.Image1->Picture().Height(), 800);
    EXPECT_EQ(Shown(5, 5), 0xFF0000u);
    EXPECT_EQ(Shown(771, 5), 0x00FF00u);
    EXPECT_EQ(Shown(5, 512), 0x0000FFu);
    EXPECT_EQ(Shown(771, 512), 0xFFFF00u);
    EXPECT_EQ(Shown(388, 259), 0x808080u);
    EXPECT_FALSE(Horizontal().Visible);
    EXPECT_FALSE(Vertical().Visible);
    // A picture that fits takes its own size at the design's position again.
    form.OpenPicture(pictures / "small.bmp");
    EXPECT_EQ(viewer.Window().ClientWidth, 200);
    EXPECT_EQ(viewer.Window().ClientHeight, 100);
    EXPECT_EQ(viewer.Window().Left, 192);
    EXPECT_EQ(viewer.Window().Top, 133);
}

TEST_F(View, ATinyPictureGetsTheMenuBarsWidthAndSitsInTheMiddle)
{
    Open("tiny.bmp");
    EXPECT_EQ(viewer.Window().ClientWidth, 120);
    EXPECT_EQ(viewer.Window().ClientHeight, 16);
    EXPECT_EQ(Shown(60, 8), 0x336699u);
    EXPECT_EQ(Shown(0, 8), 0xF0F0F0u);
    EXPECT_EQ(Shown(119, 8), 0xF0F0F0u);
}

TEST_F(View, ActualSizeShowsTheTopLeftCornerWithScrollBarsAndDraggingMovesIt)
{
    TForm1 &form = Open("big.bmp");
    form.WindowKeyDown('1', 0);
    EXPECT_EQ(form.Image1->Scale(), 1.0);
    EXPECT_EQ(viewer.Window().ClientWidth, 796);
    EXPECT_EQ(viewer.Window().ClientHeight, 518);
    EXPECT_EQ(Horizontal(), (TScrollBarInfo{true, 1200, 796 - 15, 0}));
    EXPECT_EQ(Vertical(), (TScrollBarInfo{true, 800, 518 - 15, 0}));
    EXPECT_EQ(Shown(0, 0), 0xFF0000u);
    EXPECT_EQ(Shown(99, 99), 0xFF0000u);
    EXPECT_EQ(Shown(100, 100), 0x808080u);
    // The picture follows the pointer while the left button is down.
    form.WindowMouseDown(TMouseButton::mbLeft, ssLeft, {300, 300});
    form.WindowMouseMove(ssLeft, {250, 270});
    form.WindowMouseUp(TMouseButton::mbLeft, 0, {250, 270});
    form.WindowMouseMove(0, {0, 0});
    EXPECT_EQ(Horizontal().Position, 50);
    EXPECT_EQ(Vertical().Position, 30);
    EXPECT_EQ(Shown(49, 69), 0xFF0000u);
    EXPECT_EQ(Shown(50, 70), 0x808080u);
    // The scroll bars move it too, no further than the picture goes.
    form.WindowScroll(TScrollBarKind::sbVertical, 10000);
    EXPECT_EQ(Vertical().Position, 800 - (518 - 15));
    EXPECT_EQ(Shown(5, 518 - 15 - 5), 0x0000FFu);
    form.WindowKeyDown('0', 0);
    EXPECT_FALSE(Horizontal().Visible);
    EXPECT_EQ(viewer.Window().ClientWidth, 777);
}

TEST_F(View, ZoomStepsAndCtrlWheelZoomAtThePointer)
{
    TForm1 &form = Open("small.bmp");
    form.WindowKeyDown(VK_OEM_PLUS, 0);
    EXPECT_EQ(form.Image1->Scale(), 1.5);
    EXPECT_EQ(viewer.Window().ClientWidth, 300);
    form.WindowKeyDown(VK_OEM_MINUS, 0);
    form.WindowKeyDown(VK_OEM_MINUS, 0);
    EXPECT_NEAR(form.Image1->Scale(), 2.0 / 3, 1e-9);
    EXPECT_EQ(viewer.Window().ClientWidth, 133);
    EXPECT_EQ(form.Caption(), "Lumora - small.bmp");

    TForm1 &big = (viewer.form.reset(), Open("big.bmp"));
    const TImageLayout before = big.Image1->Layout();
    const double scale = big.Image1->Scale();
    const TPoint pointer{600, 100};
    big.WindowMouseWheel(120, ssCtrl, pointer);
    big.WindowMouseWheel(120, ssCtrl, pointer);
    EXPECT_EQ(big.Image1->Scale(), 1.0);
    const TImageLayout after = big.Image1->Layout();
    // The picture's point under the pointer stays under it.
    EXPECT_NEAR((pointer.X - after.Left) / 1.0, (pointer.X - before.Left) / scale, 1.5);
    EXPECT_NEAR((pointer.Y - after.Top) / 1.0, (pointer.Y - before.Top) / scale, 1.5);
    big.WindowMouseWheel(-120, ssCtrl, pointer);
    EXPECT_NEAR(big.Image1->Scale(), 2.0 / 3, 1e-9);
    EXPECT_EQ(big.Caption(), "Lumora - big.bmp");
}

TEST_F(View, TurnsAreAViewAndANewPictureStartsUnturned)
{
    TForm1 &form = Open("big.bmp");
    form.WindowKeyDown('R', 0);
    EXPECT_EQ(form.Image1->Quarter(), 1);
    // Now 800 x 1200, scaled to the work area's height.
    EXPECT_EQ(viewer.Window().ClientHeight, 518);
    EXPECT_EQ(viewer.Window().ClientWidth, 345);
    EXPECT_EQ(Shown(5, 5), 0x0000FFu);
    EXPECT_EQ(Shown(339, 5), 0xFF0000u);
    EXPECT_EQ(form.Image1->Picture().Width(), 1200);
    form.WindowKeyDown('R', ssShift);
    form.WindowKeyDown('R', ssShift);
    EXPECT_EQ(form.Image1->Quarter(), 3);
    EXPECT_EQ(Shown(5, 5), 0x00FF00u);
    form.WindowKeyDown(VK_RIGHT, 0);
    EXPECT_EQ(form.Caption(), "Lumora - small.bmp");
    EXPECT_EQ(form.Image1->Quarter(), 0);
    EXPECT_EQ(viewer.Window().ClientWidth, 200);
}

TEST_F(View, FullScreenFillsTheScreenAndEscapeReturns)
{
    TForm1 &form = Open("small.bmp");
    form.WindowKeyDown(VK_F11, 0);
    EXPECT_TRUE(viewer.Window().FullScreen);
    EXPECT_EQ(viewer.Window().ClientWidth, 800);
    EXPECT_EQ(viewer.Window().ClientHeight, 600);
    EXPECT_EQ(Shown(0, 0), 0x000000u);
    EXPECT_EQ(Shown(400, 300), 0x336699u);
    form.WindowKeyDown(VK_ESCAPE, 0);
    EXPECT_FALSE(viewer.Window().FullScreen);
    EXPECT_EQ(viewer.Window().ClientWidth, 200);
    EXPECT_EQ(viewer.Window().Left, 192);
    form.WindowKeyDown('F', 0);
    EXPECT_TRUE(viewer.Window().FullScreen);
    form.WindowKeyDown('F', 0);
    EXPECT_FALSE(viewer.Window().FullScreen);
    // Escape outside full screen changes nothing.
    form.WindowKeyDown(VK_ESCAPE, 0);
    EXPECT_FALSE(viewer.Window().FullScreen);
    EXPECT_EQ(viewer.Window().ClientHeight, 100);
}
