/*
 * Creates the real main form on a scripted backend and compares its window, controls, menu,
 * message boxes and standard error with fixed expectations. A test makes a temporary start-up
 * folder, then a TViewer, which copies the named plug-ins and registers their folder in its
 * constructor; TViewer::Start then sets the current directory, creates the form and shows it. The
 * start-up folder is declared before the viewer, so it outlives the form working in it. One test
 * builds the form by hand because its creation has to fail.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/Resources.h"
#include "app/Version.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kernel/Files.h"
#include "platform/ui/ShortCut.h"
#include "plugin/SPIModuleLoader.h"
#include "tests/app/ViewerFixture.h"

namespace {

struct StartCase {
    const char *Name;
    // Fixture names without ".spi", as the TViewer constructor expects them.
    std::vector<std::string> Plugins;
    std::vector<std::string> Arguments;   // "@" stands for the start-up folder
    // Checked twice: as the mask of the file list and as the part of the dialog's filter after the
    // "|".
    std::string Mask;
    std::string Caption;
    int32_t Width, Height;
    // Expected box texts in order. A single "*" stands for exactly one box of which only the
    // beginning of the text is compared.
    std::vector<std::string> Boxes;
};

// Replaces a leading "@" by the folder's path: "@/a.bmp" becomes the path plus "/a.bmp", and "@"
// alone the path itself. Other arguments stay as they are, so "b.bmp" remains relative to the
// current directory that Start sets. The list is taken by value, which leaves the case table
// untouched.
std::vector<std::string> Resolve(std::vector<std::string> Args, const TTempFolder &Folder)
{
    for (std::string &a : Args)
        if (!a.empty() && a[0] == '@')
            a = Folder.Path() + a.substr(1);
    return Args;
}

} // namespace

TEST(StartUp, BuildsMaskAndFilterAndOpensTheFirstArgument)
{
    // The list index error for index 0, expected from a plug-in whose list of entries is empty.
    const std::string listError0 = "リストのインデックスが範囲を超えています (0)";
    // 300 x 200 with the bare caption means that no picture was opened and the start picture is
    // still shown. The row with in_no_info passes an existing a.bmp and still expects this,
    // because the error keeps the argument from being opened.
    const StartCase cases[] = {
        {"no arguments", {}, {}, "*.bmp", "Lumora", 300, 200, {}},
        {"a missing first argument", {}, {"@/missing.bmp"}, "*.bmp", "Lumora", 300, 200, {}},
        {"an empty folder as first argument", {}, {"@/sub"}, "*.bmp", "Lumora", 300, 200, {}},
        {"a folder as first argument", {}, {"@"}, "*.bmp", "Lumora - a.bmp", 40, 30, {}},
        {"a folder with a separator at its end", {}, {"@/"}, "*.bmp", "Lumora - a.bmp", 40, 30, {}},
        {"several arguments", {}, {"@/a.bmp", "@/b.bmp"}, "*.bmp", "Lumora - a.bmp", 40, 30, {}},
        {"a bare name", {}, {"b.bmp"}, "*.bmp", "Lumora - b.bmp", 50, 20, {}},
        {"two patterns in the first entry", {"in_jpg_jpeg"}, {}, "*.bmp;*.jpg;*.jpeg", "Lumora", 300, 200, {}},
        {"only the first entry", {"in_multi"}, {}, "*.bmp;*.aaa;*.bbb", "Lumora", 300, 200, {}},
        {"an archive plug-in", {"am_full"}, {}, "*.bmp;*.jpg", "Lumora", 300, 200, {}},
        {"a plug-in without entries", {"in_no_info"}, {"@/a.bmp"}, "*.bmp", "Lumora", 300, 200, {listError0}},
        {"a picture that fails to load", {}, {"@/broken.bmp"}, "*.bmp", "Lumora", 300, 200, {"*"}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Folder and viewer are new for each case, so boxes, caption and window size cannot carry
        // over from the one before.
        TTempFolder start;
        // The two good pictures differ in size, so the client size tells which was opened: 40 x 30
        // is a.bmp, 50 x 20 is b.bmp.
        start.Write("a.bmp", BmpBytes(40, 30, 0x0000FF));
        start.Write("b.bmp", BmpBytes(50, 20, 0x00FF00));
        // Begins with the BMP signature but has no headers after it, so the failure comes from
        // loading and not from a missing file.
        start.Write("broken.bmp", "BM but nothing else");
        start.MakeFolder("sub");
        TViewer viewer(c.Plugins);
        TForm1 &form = viewer.Start(start.Path(), Resolve(c.Arguments, start));
        EXPECT_EQ(form.FileListBox1->Mask(), c.Mask);
        EXPECT_EQ(form.OpenDialog1->Filter, "画像データ|" + c.Mask);
        EXPECT_EQ(viewer.Window().Caption, c.Caption);
        EXPECT_EQ(viewer.Window().ClientWidth, c.Width);
        EXPECT_EQ(viewer.Window().ClientHeight, c.Height);
        // The position is the same in every case: it does not depend on the size of the picture
        // shown.
        EXPECT_EQ(viewer.Window().Left, 192);
        EXPECT_EQ(viewer.Window().Top, 133);
        EXPECT_TRUE(viewer.Window().AcceptDrops);
        std::vector<std::string> boxes = viewer.BoxTexts();
        if (c.Boxes == std::vector<std::string>{"*"}) {
            ASSERT_EQ(boxes.size(), 1u);
            // rfind with position 0 can only match at the start, so this compares a prefix and
            // lets the rest of the text vary.
            EXPECT_EQ(boxes[0].rfind("ビットマップ イメージは有効ではありません", 0), 0u) << boxes[0];
        } else {
            EXPECT_EQ(boxes, c.Boxes);
        }
        for (const auto &box : viewer.backend.Boxes)
            EXPECT_EQ(box.Caption, "Lumora");
    }
}

TEST(StartUp, AnArgumentThatNamesNothingIsOneLineOnStandardError)
{
    TTempFolder start;
    start.MakeFolder("empty");
    // "/" binds tighter than "+", so each path is joined first and then put into the message.
    const std::pair<std::string, std::string> cases[] = {
        {start / "missing.jpg", "lumora: " + start / "missing.jpg" + " が見つかりません\n"},
        {start / "empty", "lumora: " + start / "empty" + " に表示できる画像がありません\n"},
    };
    for (const auto &[argument, line] : cases) {
        TViewer viewer;
        // Capturing has to begin before Start, since the line is written while the form is being
        // started.
        testing::internal::CaptureStderr();
        viewer.Start(start.Path(), {argument});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(viewer.Window().Caption, "Lumora");
        // The message goes to standard error alone; a box here would report the same thing twice.
        EXPECT_TRUE(viewer.BoxTexts().empty());
    }
}

TEST(StartUp, APluginWithoutEntriesStillLetsFilesBeDropped)
{
    TTempFolder start;
    start.Write("a.bmp", BmpBytes(40, 30, 0x0000FF));
    TViewer viewer({"in_no_info"});
    TForm1 &form = viewer.Start(start.Path());
    EXPECT_TRUE(viewer.Window().Params.ExStyle & WS_EX_ACCEPTFILES);
    // Start has already met the plug-in's list error at this point. The drop shows that the window
    // is still usable afterwards and opens a bitmap without help from the plug-in.
    form.WindowDropFiles({start / "a.bmp"});
    EXPECT_EQ(viewer.Window().Caption, "Lumora - a.bmp");
}

TEST(StartUp, APluginMissingARequiredExportEndsTheCreation)
{
    TTempFolder start;
    TViewer viewer({"no_plugininfo"});
    // The steps of Start are done by hand up to the constructor, with a local form, because the
    // exception has to come from the creation itself and Show must not be reached.
    std::filesystem::current_path(start.Path());
    viewer.app.SetArguments({"lumora"});
    try {
        TForm1 form(viewer.app);
        FAIL() << "created";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.ClassName(), "ESPIInvalidAPI");
        // Captured only to keep the error's output out of the test log; the text is dropped below.
        testing::internal::CaptureStderr();
        viewer.app.ShowFatalError(e);
        testing::internal::GetCapturedStderr();
    }
    // The global pointer must not be left pointing at a form whose constructor threw.
    EXPECT_EQ(Form1, nullptr);
    // One box in total, with the caption of a fatal error, so the failed creation showed none of
    // its own.
    ASSERT_EQ(viewer.backend.Boxes.size(), 1u);
    EXPECT_EQ(viewer.backend.Boxes[0].Caption, "アプリケーション エラー");
    EXPECT_EQ(viewer.backend.Boxes[0].Text.rfind("Exception ESPIInvalidAPI.\n", 0), 0u);
    EXPECT_EQ(viewer.backend.MainWindow(), nullptr);
}

TEST(StartUp, TheWindowIsAsItsDescriptionSays)
{
    TTempFolder start;
    TViewer viewer;
    TForm1 &form = viewer.Start(start.Path());
    EXPECT_EQ(Form1, &form);
    EXPECT_EQ(form.BorderStyle, TFormBorderStyle::bsSingle);
    EXPECT_FALSE(viewer.Window().Params.Sizeable);
    EXPECT_TRUE(form.AutoSize());
    EXPECT_EQ(form.Color, clBtnFace);
    EXPECT_EQ(form.Font.Name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(viewer.Window().Params.FontPixelHeight, 12);
    EXPECT_EQ(form.Font.Charset, 128);
    EXPECT_EQ(form.PixelsPerInch, 96);
    EXPECT_FALSE(form.Image1->Enabled);
    EXPECT_TRUE(form.Image1->AutoSize);
    EXPECT_FALSE(form.FileListBox1->Visible());
    EXPECT_EQ(form.FileListBox1->ItemHeight, 12);
    // Start made the start-up folder the current directory before creating the form, and the file
    // list begins there.
    EXPECT_EQ(form.FileListBox1->Directory(), GetCurrentDir());
    EXPECT_FALSE(form.SPIs1->GraphicPreview);
    // Equality, not a bit test: a further search option switched on would fail here as well.
    EXPECT_EQ(form.SPIs1->SearchOptions, SearchOption(spsSusieDir) | SearchOption(spsAppDir));
    EXPECT_EQ(viewer.Window().Menu, form.MainMenu1);
}

TEST(StartUp, TheStartPictureIsA300By200TwentyFourBitBmp)
{
    std::optional<std::string> start = ProgramResource("START");
    ASSERT_TRUE(start);
    // 54 bytes of headers, then 200 rows of 300 * 3 = 900 bytes. 900 is a multiple of 4, so the
    // rows need no padding.
    EXPECT_EQ(start->size(), 54u + 180000u);
    TTempFolder folder;
    TViewer viewer;
    TForm1 &form = viewer.Start(folder.Path());
    // The cast gives null if the picture holds another kind of graphic, hence the assertion before
    // it is used.
    auto *bitmap = dynamic_cast<TBitmap *>(form.Image1->Picture().Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->BitmapInfo()->bmiHeader.biBitCount, 24);
    EXPECT_EQ(bitmap->Width(), 300);
    EXPECT_EQ(bitmap->Height(), 200);
    // Its colours are the mosaic's and the lettering's only.
    const TRaster &shown = viewer.Window().Content;
    ASSERT_EQ(shown.Width, 300);
    ASSERT_EQ(shown.Height, 200);
    std::set<uint32_t> colours;
    // The top byte is masked off so that only the colour itself is compared.
    for (uint32_t p : shown.Pixels)
        colours.insert(p & 0xFFFFFF);
    // Comparing whole sets works both ways: a stray colour fails, and so does one of these six
    // that no longer appears.
    EXPECT_EQ(colours, (std::set<uint32_t>{0x000000, 0x00FFFF, 0x00C040, 0x2040FF, 0xFFFFFF, 0xD0D0D0}));
}

TEST(StartUp, TheMenuTreeHasItsCaptionsShortcutsAndHiddenItems)
{
    TTempFolder folder;
    TViewer viewer;
    TForm1 &form = viewer.Start(folder.Path());
    struct Row {
        TMenuItem *Item;
        TMenuItem *Parent;
        const char *Caption;
        const char *Shown;
        bool Visible;
    };
    // The root of the menu bar, which is the parent of the top-level items in the table.
    TMenuItem *bar = &form.MainMenu1->Items();
    const Row rows[] = {
        {form.File1, bar, "ファイル", "", true},
        {form.N1, form.File1, "画像ファイルの読み出し", "Ctrl+L", true},
        {form.N6, form.File1, "-", "", true},
        {form.N2, form.File1, "操作", "", true},
        {form.N3, form.N2, "先の画像を見る", "Ins", true},
        {form.N4, form.N2, "前の画像を見る", "Del", true},
        {form.First1, form.N2, "最初の画像を見る", "Home", true},
        {form.Last1, form.N2, "最後の画像を見る", "End", true},
        {form.N7, form.File1, "-", "", true},
        {form.Keys1, form.File1, "操作方法", "", true},
        {form.About1, form.File1, "バージョン情報", "", true},
        {form.N5, form.File1, "-", "", true},
        {form.Exit1, form.File1, "終了", "", true},
        {form.View1, bar, "表示", "", true},
        {form.Fit1, form.View1, "画面に合わせる", "0", true},
        {form.ActualSize1, form.View1, "実際のサイズ", "1", true},
        {form.ZoomIn1, form.View1, "拡大", "+", true},
        {form.ZoomOut1, form.View1, "縮小", "-", true},
        {form.RotateRight1, form.View1, "右に90度回転", "R", true},
        {form.RotateLeft1, form.View1, "左に90度回転", "Shift+R", true},
        {form.FullScreen1, form.View1, "全画面表示", "F11", true},
        {form.kakusi1, bar, "kakusi", "", false},
        {form.saki1, form.kakusi1, "saki", "Ctrl+S", false},
        {form.mae1, form.kakusi1, "mae", "Ctrl+A", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Caption);
        EXPECT_EQ(r.Item->Parent(), r.Parent);
        EXPECT_EQ(r.Item->Caption, r.Caption);
        // Compares the text shown to the user; an item without a shortcut must give an empty
        // string.
        EXPECT_EQ(ShortCutToText(r.Item->ShortCut), r.Shown);
        EXPECT_EQ(r.Item->Visible, r.Visible);
        EXPECT_TRUE(r.Item->Enabled);
    }
    // The stored value is the key code plus 16384 for Ctrl: 16384 + 76 ("L") = 16460. Ins and Del
    // have no modifier and stay 45 and 46.
    EXPECT_EQ(form.N1->ShortCut, 16460);
    EXPECT_EQ(form.N3->ShortCut, 45);
    EXPECT_EQ(form.N4->ShortCut, 46);
    EXPECT_EQ(form.saki1->ShortCut, 16467);
    EXPECT_EQ(form.mae1->ShortCut, 16449);
    // The hidden item counts too: File1, View1 and kakusi1.
    EXPECT_EQ(bar->Count(), 3);
    EXPECT_EQ(bar->Items(1), form.View1);
    // Direct children only, with the three separators included; the four items below N2 are not
    // counted.
    EXPECT_EQ(form.File1->Count(), 8);
}

TEST(StartUp, AboutBoxNamesProgramVersionsAndPlugins)
{
    TTempFolder folder;
    TViewer viewer({"in_jpg"});
    TForm1 &form = viewer.Start(folder.Path());
    form.WindowMenuClick(*form.About1);
    ASSERT_EQ(viewer.backend.AboutBoxes.size(), 1u);
    const TAboutBoxInfo &about = viewer.backend.AboutBoxes[0];
    EXPECT_EQ(about.Caption, "バージョン情報");
    // The sentence about where plug-ins run follows the mode in force, so the test holds in either
    // one. The plug-in's path is taken from the form here and checked on its own below.
    EXPECT_EQ(about.Text, "Lumora\n簡易ビューワー\n\nファイル バージョン 1.2.1.3\n製品バージョン 1.0.1.1\n\n"
                          + std::string(SPIModuleMode() == TSPIModuleMode::mmRunner
                                            ? "プラグインは別のプロセス (ランナー) で動作します"
                                            : "プラグインはこのプロセスの中で動作します") +
                          "\n\n"
                          "読み込まれたプラグイン:\nLumora test fixture (00IN)\n    " +
                              form.SPIs1->Items(0)->FileName());
    // Ties the path used above to the copy in the viewer's own plug-in folder, which shows that it
    // was found through the registered path.
    EXPECT_EQ(form.SPIs1->Items(0)->FileName(), viewer.plugins / "in_jpg.spi");
    EXPECT_EQ(std::string(VersionRecord.ProductName), "Lumora");
}

TEST(StartUp, ExitEndsTheProgramWithoutAQuestion)
{
    TTempFolder folder;
    TViewer viewer;
    TForm1 &form = viewer.Start(folder.Path());
    form.WindowMenuClick(*form.Exit1);
    // The fixture runs no message loop, so the request to end is read from the application's flag.
    EXPECT_TRUE(viewer.app.Terminated());
    EXPECT_TRUE(viewer.backend.Boxes.empty());
}
