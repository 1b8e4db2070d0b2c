// The Qt backend on Qt's offscreen platform: what it shows and what it
// delivers to the logic.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QFontDatabase>
#include <QFontInfo>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QWheelEvent>

#include "platform/qt/QtBackend.h"
#include "platform/qt/QtKeys.h"
#include "platform/qt/WindowFont.h"
#include "platform/ui/MainMenu.h"

namespace {

// Drives real Qt windows without a display and compares what comes out with exact expected values.
// A test builds a menu and creation parameters, gets a window from the one shared backend, and
// then either inspects the Qt widgets behind it or sends Qt events into it. The recorder takes the
// place of the logic: each callback it overrides appends one line of text, so a test can compare
// the whole sequence, order included. The window is handed a reference to the recorder, so tests
// declare the recorder first and it is destroyed after the window. The key and font mappings are
// checked through direct calls, with no window.
struct TRecorder : TWindowEvents {
    std::vector<std::string> Events;
    void WindowMenuClick(TMenuItem &Item) override { Events.push_back("click " + Item.Caption); }
    bool WindowKeyDown(uint16_t Key, TShiftState Shift) override
    {
        Events.push_back("key " + std::to_string(Key) + " " + std::to_string(Shift));
        return true;
    }
    void WindowMouseWheel(int32_t Delta, TShiftState, TPoint) override
    {
        Events.push_back("wheel " + std::to_string(Delta));
    }
    // Records the first path alone; at() throws std::out_of_range for an empty list, so a drop
    // without paths cannot pass unnoticed.
    void WindowDropFiles(const std::vector<std::string> &Paths) override { Events.push_back("drop " + Paths.at(0)); }
    void WindowClose() override { Events.push_back("close"); }
    void WindowPaint(const TPaintTarget &Target) override
    {
        // Stride counts pixels, not bytes, since it is added to the pixel pointer. The row offset
        // is computed in 64 bits so that a tall raster cannot overflow it, and each row is filled
        // for Width pixels only, leaving anything between Width and Stride untouched.
        for (int32_t y = 0; y < Target.Raster.Height; ++y)
            std::fill_n(Target.Raster.Pixels + int64_t{y} * Target.Raster.Stride, Target.Raster.Width, 0x123456u);
        Events.push_back("paint");
    }
    void WindowMouseDown(TMouseButton, TShiftState Shift, TPoint Pos) override
    {
        Events.push_back("down " + std::to_string(Shift) + " " + std::to_string(Pos.X) + "," + std::to_string(Pos.Y));
    }
    void WindowMouseMove(TShiftState Shift, TPoint Pos) override
    {
        Events.push_back("move " + std::to_string(Shift) + " " + std::to_string(Pos.X) + "," + std::to_string(Pos.Y));
    }
    void WindowMouseUp(TMouseButton, TShiftState, TPoint) override { Events.push_back("up"); }
    void WindowScroll(TScrollBarKind Kind, int32_t Position) override
    {
        Events.push_back(std::string(Kind == TScrollBarKind::sbVertical ? "vscroll " : "hscroll ") +
                         std::to_string(Position));
    }
    void WindowMetricsChanged() override { Events.push_back("metrics"); }
};

// Creates the backend on first use and shares it among the tests, because Qt allows one
// application object per process. It is held by pointer and not deleted, so no Qt teardown runs
// during static destruction.
TQtBackend &Backend()
{
    static TQtBackend *backend = [] {
        // Must come before the backend is made: Qt picks its platform plug-in when the application
        // object is constructed. The final 1 overrides a value already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new TQtBackend("test_qt");
    }();
    return *backend;
}

// Flattens a menu level into strings in display order. A separator becomes "-", the same spelling
// the menu items use as a caption, so expected lists read like the input.
std::vector<std::string> Texts(const QList<QAction *> &Actions)
{
    std::vector<std::string> texts;
    for (QAction *a : Actions)
        texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return texts;
}

// A 120 x 80 window whose menu bar holds ファイル alone.
std::unique_ptr<TBackendWindow> WindowWithFileMenu(TComponent &Owner, TRecorder &Events, TCreateParams Params)
{
    auto *menu = new TMainMenu(&Owner);
    auto *file = new TMenuItem(&Owner);
    file->Caption = "ファイル";
    menu->Items().Add(file);
    // Params is the function's own copy: the caller's other fields, such as the font, are kept,
    // while the client size is always replaced.
    Params.ClientWidth = 120;
    Params.ClientHeight = 80;
    std::unique_ptr<TBackendWindow> window = Backend().CreateWindow(Events, Params);
    window->SetMenu(menu);
    return window;
}

} // namespace

TEST(QtKeys, MapQtKeysToVirtualKeyCodes)
{
    // A result of 0 means the key has no virtual key code, as for a bare Control or an accented
    // letter. Plus and Equal share VK_OEM_PLUS because they are one physical key on a US layout.
    const std::pair<int, uint16_t> cases[] = {
        {Qt::Key_L, 'L'},         {Qt::Key_S, 'S'},          {Qt::Key_A, 'A'},       {Qt::Key_0, '0'},
        {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE}, {Qt::Key_F1, VK_F1}, {Qt::Key_F12, VK_F12},
        {Qt::Key_Enter, VK_RETURN}, {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_Control, 0}, {Qt::Key_Eacute, 0},
        {Qt::Key_Plus, VK_OEM_PLUS}, {Qt::Key_Equal, VK_OEM_PLUS}, {Qt::Key_Minus, VK_OEM_MINUS},
        {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Space, VK_SPACE}, {Qt::Key_Home, VK_HOME}, {Qt::Key_F11, VK_F11},
    };
    for (const auto &[qt, vk] : cases)
        EXPECT_EQ(VirtualKeyOf(qt), vk) << qt;
    EXPECT_EQ(ShiftStateOf(Qt::ControlModifier | Qt::ShiftModifier), ssCtrl | ssShift);
    // The keypad modifier has no counterpart and is dropped, so Alt with a keypad key gives ssAlt
    // alone.
    EXPECT_EQ(ShiftStateOf(Qt::AltModifier | Qt::KeypadModifier), ssAlt);
    // "+" needs Shift on most layouts; the shortcut is the key that types it.
    EXPECT_EQ(KeyShiftStateOf(Qt::Key_Plus, Qt::ShiftModifier), 0);
    // Only Shift is removed for the minus key; Ctrl stays. The letter R below keeps its Shift, so
    // the exception does not reach letters.
    EXPECT_EQ(KeyShiftStateOf(Qt::Key_Minus, Qt::ShiftModifier | Qt::ControlModifier), ssCtrl);
    EXPECT_EQ(KeyShiftStateOf(Qt::Key_R, Qt::ShiftModifier), ssShift);
}

TEST(QtBackend, ShowsVisibleMenuItemsWithTheirShortcutTexts)
{
    TComponent owner(nullptr);
    auto *menu = new TMainMenu(&owner);
    auto item = [&](TMenuItem *Parent, const char *Caption, TShortCut Key, bool Visible = true) {
        auto *i = new TMenuItem(&owner);
        i->Caption = Caption;
        i->ShortCut = Key;
        i->Visible = Visible;
        Parent->Add(i);
        return i;
    };
    TMenuItem *file = item(&menu->Items(), "ファイル", 0);
    // 16460 is 16384 for Ctrl plus 76, the code of L, and is expected back as "Ctrl+L". The 45
    // further down has no modifier part and is VK_INSERT, shown as "Ins".
    item(file, "画像ファイルの読み出し", 16460);
    item(file, "-", 0);
    TMenuItem *ops = item(file, "操作", 0);
    item(ops, "先の画像を見る", 45);
    item(file, "A & B", 0);
    TMenuItem *hidden = item(&menu->Items(), "kakusi", 0, false);
    item(hidden, "saki", 16467, false);

    TRecorder events;
    TCreateParams params;
    params.Caption = "Lumora - a[*].bmp";
    params.ClientWidth = 120;
    params.ClientHeight = 80;
    std::unique_ptr<TBackendWindow> window = Backend().CreateWindow(events, params);
    window->SetMenu(menu);
    auto *main = dynamic_cast<QMainWindow *>(window.get());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Texts(main->menuBar()->actions()), (std::vector<std::string>{"ファイル"}));
    QMenu *fileMenu = main->menuBar()->actions()[0]->menu();
    ASSERT_NE(fileMenu, nullptr);
    // Qt takes a single & as the mark of a mnemonic, so the caption's & has to be doubled to be
    // seen. The shortcut text follows the caption after a tab.
    EXPECT_EQ(Texts(fileMenu->actions()),
              (std::vector<std::string>{"画像ファイルの読み出し\tCtrl+L", "-", "操作", "A && B"}));
    // Index 2, because the separator is an action too and takes index 1.
    EXPECT_EQ(Texts(fileMenu->actions()[2]->menu()->actions()), (std::vector<std::string>{"先の画像を見る\tIns"}));
    fileMenu->actions()[0]->trigger();
    EXPECT_EQ(events.Events, (std::vector<std::string>{"click 画像ファイルの読み出し"}));

    // Qt replaces "[*]" in a title with its modified marker; writing it twice shows it literally.
    // windowTitle() returns the text before that replacement, hence the doubled form here.
    EXPECT_EQ(main->windowTitle().toStdString(), "Lumora - a[*][*].bmp");
    EXPECT_EQ(main->centralWidget()->size(), QSize(120, 80));
    // The last two numbers are the size of the client area, not of the whole window with its menu
    // bar.
    window->SetBounds(192, 133, 300, 200);
    EXPECT_EQ(main->centralWidget()->size(), QSize(300, 200));
}

// The menu bar's overflow button gets its icon only when it is drawn; drawn,
// it is the platform style's own, for both directions.
TEST(QtBackend, OverflowButtonShowsTheStylesOwnIcon)
{
    Backend();
    auto *proxy = qobject_cast<QProxyStyle *>(QApplication::style());
    // The application style may be a proxy around the platform style. The base style's name is
    // used to create a separate, unwrapped instance, so the expected icons do not pass through the
    // proxy being tested.
    const QString name = proxy != nullptr ? proxy->baseStyle()->name() : QApplication::style()->name();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
    ASSERT_NE(plain, nullptr);
    QMenuBar bar;
    // Found by the object name Qt gives the button internally; the assertion below catches a Qt
    // that names it otherwise.
    auto *button = bar.findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(button, nullptr);
    const QImage own = plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage();
    ASSERT_FALSE(own.isNull());
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->icon().pixmap(16).toImage(), own);
    for (QStyle::StandardPixmap icon :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon deferred = QApplication::style()->standardIcon(icon, nullptr, &bar);
        EXPECT_EQ(deferred.pixmap(16).toImage(), plain->standardIcon(icon).pixmap(16).toImage()) << icon;
        EXPECT_EQ(QIcon(deferred).actualSize(QSize(64, 64)), plain->standardIcon(icon).actualSize(QSize(64, 64)));
    }
}

TEST(QtBackend, DeliversKeysWheelAndCloseToTheLogic)
{
    TRecorder events;
    std::unique_ptr<TBackendWindow> window = Backend().CreateWindow(events, TCreateParams{});
    auto *main = dynamic_cast<QMainWindow *>(window.get());
    ASSERT_NE(main, nullptr);
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QApplication::sendEvent(main, &ctrlS);
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(main, &insert);
    // The angle delta is in eighths of a degree, 120 for a usual wheel notch, so -240 is two
    // notches towards the user and must arrive unscaled.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(main, &wheel);
    main->close();
    // The list is compared whole, so an additional event, such as a paint, would fail the test
    // too; the window is never shown here. In "key 83 4", 83 is S and 4 is ssCtrl.
    EXPECT_EQ(events.Events,
              (std::vector<std::string>{"key 83 4", "key 45 0", "wheel -240", "close"}));
}

TEST(WindowFont, KeepsAnInstalledFamilyAndReplacesAMissingOne)
{
    Backend();
    // value(0) gives an empty string when there are no fonts at all, which the next line turns
    // into a clear failure.
    const QString installed = QFontDatabase::families().value(0);
    ASSERT_FALSE(installed.isEmpty());
    const QString missing = QStringLiteral("ＭＳ Ｐゴシック");
    ASSERT_FALSE(QFontDatabase::hasFamily(missing));
    const struct {
        QString Named;
        int PixelHeight;
        std::string Japanese;
        QString Family;
        int Pixels;
    } cases[] = {
        {missing, 12, "IPAGothic", QStringLiteral("IPAGothic"), 12},
        {installed, 12, "IPAGothic", installed, 12},
        // No Japanese font: Qt's own substitute, as before.
        {missing, 12, "", missing, 12},
        {missing, 0, "IPAGothic", QStringLiteral("IPAGothic"), -1},
    };
    for (const auto &c : cases) {
        const QFont font = WindowFont(c.Named, c.PixelHeight, c.Japanese);
        // family() returns the name the font was asked for, not the one Qt resolves it to, so
        // these cases do not need IPAGothic installed. A height of 0 leaves the pixel size unset,
        // which QFont reports as -1.
        EXPECT_EQ(font.family(), c.Family) << c.Named.toStdString() << " / " << c.Japanese;
        EXPECT_EQ(font.pixelSize(), c.Pixels) << c.Named.toStdString();
    }
}

// The form's Windows font is not installed: the menu is measured in the
// Japanese family itself, not in a substitute Qt had to look for.
TEST(WindowFont, MenuOfAWindowNamingAMissingFontIsLaidOutInTheJapaneseFamily)
{
    Backend();
    const std::string japanese = PreferredJapaneseFamily();
    if (japanese.empty())
        GTEST_SKIP() << "no Japanese font is installed";
    TComponent owner(nullptr);
    TRecorder events;
    TCreateParams params;
    params.FontName = "ＭＳ Ｐゴシック";
    params.FontPixelHeight = 12;
    std::unique_ptr<TBackendWindow> window = WindowWithFileMenu(owner, events, params);
    const TWindowMetrics metrics = window->Metrics();
    auto *main = dynamic_cast<QMainWindow *>(window.get());
    ASSERT_NE(main, nullptr);
    EXPECT_GT(metrics.MenuHeight, 0);
    // QFontInfo describes the font really used after matching; asking the QFont itself would only
    // repeat the requested name and hide a substitution.
    const QFontInfo used(main->menuBar()->font());
    EXPECT_EQ(used.family().toStdString(), japanese);
    EXPECT_EQ(used.pixelSize(), 12);
}

// The main window and its client area are the only X windows: the menu bar,
// the picture and the scroll bars are drawn in the main window's.
TEST(QtBackend, OnlyTheWindowAndItsClientAreaHaveWindowsOfTheirOwn)
{
    TComponent owner(nullptr);
    TRecorder events;
    std::unique_ptr<TBackendWindow> window = WindowWithFileMenu(owner, events, TCreateParams{});
    TScrollBarInfo bar;
    bar.Visible = true;
    // The range is four times the page, so both bars have something to scroll. The client area
    // must still measure 120 x 80 at the end, with the bars taking no space from it.
    bar.Max = 400;
    bar.Page = 100;
    window->SetScrollBars(bar, bar);
    window->Show();
    auto *main = dynamic_cast<QMainWindow *>(window.get());
    ASSERT_NE(main, nullptr);
    EXPECT_NE(main->internalWinId(), 0u);
    std::vector<QWidget *> native;
    // internalWinId() only reports an existing native window, whereas winId() would create one and
    // spoil the result. Children that are top-level windows themselves, such as popup menus, are
    // left out by isWindow().
    for (QWidget *w : main->findChildren<QWidget *>())
        if (!w->isWindow() && w->internalWinId() != 0)
            native.push_back(w);
    EXPECT_EQ(native, std::vector<QWidget *>{main->centralWidget()});
    EXPECT_EQ(main->centralWidget()->size(), QSize(120, 80));
}
