#include "platform/qt/QtBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QIconEngine>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWheelEvent>

#include "platform/qt/QtKeys.h"
#include "platform/qt/WindowFont.h"
#include "platform/ui/MainMenu.h"

namespace {

QString Text(const std::string &S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

std::string Bytes(const QString &S)
{
    QByteArray b = S.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Copies the raster into an image that owns its pixels, so the raster may go away afterwards. An
// empty size, too few pixels or a failed allocation gives a null image, which callers can test
// for.
QImage ImageOf(const TRaster &Raster)
{
    if (Raster.Width <= 0 || Raster.Height <= 0 ||
        Raster.Pixels.size() < size_t(Raster.Width) * size_t(Raster.Height))
        return {};
    QImage image(Raster.Width, Raster.Height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < Raster.Height; ++y) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        const uint32_t *src = Raster.Pixels.data() + size_t(y) * size_t(Raster.Width);
        for (int x = 0; x < Raster.Width; ++x)
            line[x] = 0xFF000000u | src[x];
    }
    return image;
}

// Buttons other than right and middle, such as back and forward, count as the left one.
TMouseButton ButtonOf(Qt::MouseButton Button)
{
    switch (Button) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}

TShiftState MouseShiftOf(const QMouseEvent *Event)
{
    // Qt's buttons() holds what is down after the event: a press includes its own button, a
    // release no longer does.
    TShiftState shift = ShiftStateOf(Event->modifiers());
    if (Event->buttons() & Qt::LeftButton)
        shift |= ssLeft;
    if (Event->buttons() & Qt::RightButton)
        shift |= ssRight;
    if (Event->buttons() & Qt::MiddleButton)
        shift |= ssMiddle;
    return shift;
}

// Qt reads "[*]" in a title as the modified mark; doubled it stands for itself.
QString TitleText(const std::string &Caption)
{
    QString title = Text(Caption);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

// "&" would mark a mnemonic; the captions mean it literally.
QString MenuText(const TMenuItem &Item)
{
    QString text = Text(Item.Caption);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Qt shows what follows a tab in the shortcut column. It is only text: the action gets no
    // shortcut of its own, so the key still arrives at the window's keyPressEvent.
    std::string shortCut = ShortCutToText(Item.ShortCut);
    if (!shortCut.empty())
        text += QLatin1Char('\t') + Text(shortCut);
    return text;
}

// The client area's picture part: every pixel comes from the logic, for
// the rectangles the window system asks for, straight into the backing store.
class TPictureWidget : public QWidget {
public:
    TPictureWidget(QWidget *Parent, TWindowEvents &Events) : QWidget(Parent), events_(Events)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *Event) override
    {
        QPainter painter(this);
        for (const QRect &r : Event->region()) {
            // A band of rows at a time through one small scratch raster, so
            // that no copy of the whole area is ever held.
            for (int top = r.top(); top <= r.bottom(); top += BandRows) {
                // Qt's bottom() is the last row inside, hence the + 1: rows 0 to 99 come as bands
                // of 64 and 36.
                const int rows = std::min(BandRows, r.bottom() + 1 - top);
                // The scratch raster only ever grows wider. A narrower rectangle uses the left
                // part of its rows, so the stride, not the rectangle's width, leads from one row
                // to the next.
                if (scratch_.width() < r.width())
                    scratch_ = QImage(r.width(), BandRows, QImage::Format_RGB32);
                if (scratch_.isNull())
                    return;
                auto *pixels = reinterpret_cast<uint32_t *>(scratch_.bits());
                const int32_t stride = static_cast<int32_t>(scratch_.bytesPerLine() / 4);
                // The first rectangle says where in the picture the band lies, the raster where
                // its pixels go. TRect ends one past the last pixel, unlike QRect: left 10 and
                // width 5 give right() 14, passed on as 15.
                TPaintTarget target{TRect{r.left(), top, r.right() + 1, top + rows},
                                    TRasterTarget{pixels, stride, r.width(), rows}};
                events_.WindowPaint(target);
                // RGB32 wants its unused byte set. The width is read once:
                // the rows could alias the rectangle for all the compiler
                // knows, which keeps the loop from being vectorised.
                const int width = r.width();
                for (int y = 0; y < rows; ++y) {
                    uint32_t *row = pixels + int64_t{y} * stride;
                    for (int x = 0; x < width; ++x)
                        row[x] |= 0xFF000000u;
                }
                painter.drawImage(QPoint(r.left(), top), scratch_, QRect(0, 0, r.width(), rows));
            }
        }
    }
    void mousePressEvent(QMouseEvent *Event) override
    {
        events_.WindowMouseDown(ButtonOf(Event->button()), MouseShiftOf(Event), PointOf(Event));
    }
    void mouseMoveEvent(QMouseEvent *Event) override { events_.WindowMouseMove(MouseShiftOf(Event), PointOf(Event)); }
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        events_.WindowMouseUp(ButtonOf(Event->button()), MouseShiftOf(Event), PointOf(Event));
    }

private:
    static constexpr int BandRows = 64;

    static TPoint PointOf(const QMouseEvent *Event)
    {
        const QPoint p = Event->position().toPoint();
        return TPoint{p.x(), p.y()};
    }

    TWindowEvents &events_;
    QImage scratch_;
};

// Reading the font configuration (some sixty XML files), finding the family
// for Japanese texts and listing the installed fonts is most of what the
// first window's menu costs, and needs nothing of the window: it runs on a
// thread of its own while Qt connects to the display and the plug-ins are
// searched. Fontconfig and Qt's font
// database are thread-safe; the first use of a font waits for the thread,
// so that the work is never done twice.
class TFontPreload {
public:
    TFontPreload()
        : thread_([this] {
              FcInit();
              japanese_ = PreferredJapaneseFamily();
              if (toolkitStarted_.get_future().get())
                  QFontDatabase::families();
          })
    {
    }
    ~TFontPreload()
    {
        if (!started_)
            toolkitStarted_.set_value(false);
        Wait();
    }
    TFontPreload(const TFontPreload &) = delete;
    TFontPreload &operator=(const TFontPreload &) = delete;

    // The toolkit's application object exists: Qt's own list may be made.
    void ToolkitStarted()
    {
        started_ = true;
        toolkitStarted_.set_value(true);
    }
    void Wait()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // The family for a window whose named one is missing; empty when no
    // installed font covers Japanese.
    const std::string &JapaneseFamily()
    {
        Wait();
        return japanese_;
    }

private:
    std::promise<bool> toolkitStarted_;
    bool started_ = false;
    std::string japanese_;
    // Declared last, so that the promise exists before the thread that uses it starts.
    std::thread thread_;
};

class TQtWindow : public QMainWindow, public TBackendWindow {
public:
    // Fonts outlives the window; it is waited for before anything lays out text.
    TQtWindow(TWindowEvents &Events, const TCreateParams &Params, TFontPreload &Fonts)
        : events_(Events), fonts_(Fonts), fontName_(Text(Params.FontName)), fontPixelHeight_(Params.FontPixelHeight)
    {
        client_ = new QWidget(this);
        // The client area has an X window of its own, so that tools can read
        // its size; the rest is drawn in the main window's, since each X
        // window more costs round trips to make, map and expose.
        client_->setAttribute(Qt::WA_NativeWindow);
        picture_ = new TPictureWidget(client_, Events);
        horizontal_ = new QScrollBar(Qt::Horizontal, client_);
        vertical_ = new QScrollBar(Qt::Vertical, client_);
        horizontal_->hide();
        vertical_->hide();
        for (QScrollBar *bar : {horizontal_, vertical_}) {
            bar->setFocusPolicy(Qt::NoFocus);
            const TScrollBarKind kind =
                bar == horizontal_ ? TScrollBarKind::sbHorizontal : TScrollBarKind::sbVertical;
            QObject::connect(bar, &QScrollBar::valueChanged, this, [this, kind](int Value) {
                if (!settingBars_)
                    events_.WindowScroll(kind, Value);
            });
        }
        setCentralWidget(client_);
        setWindowTitle(TitleText(Params.Caption));
        sizeable_ = Params.Sizeable;
        setAcceptDrops((Params.ExStyle & WS_EX_ACCEPTFILES) != 0);
        SetBounds(Params.X, Params.Y, Params.ClientWidth, Params.ClientHeight);
        // The X window exists from now on, so that mapping it later is all
        // that is left when the picture is ready.
        winId();
    }

    void SetCaption(const std::string &Caption) override { setWindowTitle(TitleText(Caption)); }

    void SetBounds(int32_t Left, int32_t Top, int32_t ClientWidth, int32_t ClientHeight) override
    {
        clientWidth_ = std::max(ClientWidth, 1);
        clientHeight_ = std::max(ClientHeight, 1);
        // The menu bar's height comes from its texts.
        if (hasMenu_)
            FontsReady();
        client_->setFixedSize(clientWidth_, clientHeight_);
        LayOutClient();
        if (!sizeable_)
            layout()->setSizeConstraint(QLayout::SetFixedSize);
        layout()->activate();
        adjustSize();
        if (fullScreen_)
            return;
        if (!placed_ || Left != left_ || Top != top_) {
            // Qt places the frame once it knows it, the client area before.
            const QMargins frame = Frame();
            move(frameKnown_ ? QPoint(Left, Top) : QPoint(Left + frame.left(), Top + frame.top()));
            left_ = Left;
            top_ = Top;
            placed_ = true;
        }
    }

    void Invalidate(const TRect &Area) override
    {
        // This only queues the area: Qt merges such requests and calls paintEvent later from the
        // event loop.
        picture_->update(QRect(Area.Left, Area.Top, Area.Right - Area.Left, Area.Bottom - Area.Top));
    }

    void SetScrollBars(const TScrollBarInfo &Horizontal, const TScrollBarInfo &Vertical) override
    {
        // Setting the range or the value can emit valueChanged; without this flag the logic's own
        // update would come back to it as a scroll by the user.
        settingBars_ = true;
        for (auto [bar, info] : {std::pair{horizontal_, Horizontal}, std::pair{vertical_, Vertical}}) {
            bar->setVisible(info.Visible);
            // The position ends where the last page is in full view: Max 1000 and Page 300 give 0
            // to 700, with single steps of 30. Content smaller than its page gives 0 to 0. The
            // range comes before the value, because setValue clamps to it.
            bar->setRange(0, std::max(info.Max - info.Page, 0));
            bar->setPageStep(std::max(info.Page, 1));
            bar->setSingleStep(std::max(info.Page / 10, 1));
            bar->setValue(info.Position);
        }
        settingBars_ = false;
        // A bar that came or went changes the room left for the picture.
        LayOutClient();
    }

    void SetFullScreen(bool FullScreen) override
    {
        FontsReady();
        fullScreen_ = FullScreen;
        menuBar()->setVisible(!FullScreen && hasMenu_);
        if (FullScreen) {
            showFullScreen();
        } else {
            showNormal();
            placed_ = false;
        }
    }

    TWindowMetrics Metrics() override
    {
        FontsReady();
        TWindowMetrics m;
        QScreen *screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect g = screen->geometry(), a = screen->availableGeometry();
            m.Screen = TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
            m.WorkArea = TRect{a.left(), a.top(), a.right() + 1, a.bottom() + 1};
        }
        const QMargins frame = Frame();
        m.FrameLeft = frame.left();
        m.FrameTop = frame.top();
        m.FrameRight = frame.right();
        m.FrameBottom = frame.bottom();
        if (hasMenu_ && !fullScreen_) {
            const QSize menu = menuBar()->sizeHint();
            m.MenuHeight = menu.height();
            m.MenuWidth = menu.width();
        }
        m.ScrollBarSize = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return m;
    }

    void SetIcon(const TRaster &Icon) override { setWindowIcon(QIcon(QPixmap::fromImage(ImageOf(Icon)))); }

    // Builds the bar anew from the items as they are now. Captions, Enabled and Visible are read
    // only here, so a later change to an item shows after another call.
    void SetMenu(TMainMenu *Menu) override
    {
        menuBar()->clear();
        hasMenu_ = Menu != nullptr;
        if (Menu == nullptr) {
            menuBar()->hide();
            return;
        }
        TMenuItem &root = Menu->Items();
        for (int i = 0; i < root.Count(); ++i) {
            TMenuItem *item = root.Items(i);
            if (!item->Visible)
                continue;
            if (item->Count() > 0) {
                QMenu *menu = menuBar()->addMenu(MenuText(*item));
                menu->setEnabled(item->Enabled);
                AddItems(*menu, *item);
            } else {
                // An item without children becomes an action on the bar itself, which fires on a
                // click instead of opening a menu.
                AddAction(menuBar(), *item);
            }
        }
        menuBar()->show();
    }

    void SetAcceptDrops(bool Accept) override { setAcceptDrops(Accept); }
    void Show() override
    {
        FontsReady();
        show();
        raise();
        activateWindow();
    }

protected:
    void keyPressEvent(QKeyEvent *Event) override
    {
        // Code 0 stands for a key without a virtual code. Such a key, and one the logic did not
        // use, goes on to Qt's own handling.
        uint16_t key = VirtualKeyOf(Event->key());
        if (key != 0 && events_.WindowKeyDown(key, KeyShiftStateOf(Event->key(), Event->modifiers())))
            Event->accept();
        else
            QMainWindow::keyPressEvent(Event);
    }

    void moveEvent(QMoveEvent *Event) override
    {
        QMainWindow::moveEvent(Event);
        FrameMayHaveChanged();
    }
    void resizeEvent(QResizeEvent *Event) override
    {
        QMainWindow::resizeEvent(Event);
        FrameMayHaveChanged();
    }

    void wheelEvent(QWheelEvent *Event) override
    {
        // Qt counts in eighths of a degree, so one notch of a common wheel gives 120. A purely
        // sideways turn gives 0 and is swallowed without a call.
        int delta = Event->angleDelta().y();
        if (delta != 0) {
            // The event counts from the window's corner, the logic from the picture's, which lies
            // below the menu bar.
            QPoint pos = picture_->mapFrom(this, Event->position().toPoint());
            events_.WindowMouseWheel(delta, ShiftStateOf(Event->modifiers()), TPoint{pos.x(), pos.y()});
        }
        Event->accept();
    }

    void dragEnterEvent(QDragEnterEvent *Event) override
    {
        // Qt sends the drop only when the drag was accepted here, so one without a local file,
        // such as a web link, is refused on entry.
        if (!LocalFiles(Event->mimeData()).empty())
            Event->acceptProposedAction();
    }

    void dropEvent(QDropEvent *Event) override
    {
        std::vector<std::string> paths = LocalFiles(Event->mimeData());
        if (paths.empty())
            return;
        Event->acceptProposedAction();
        // Handled after the drag has finished, so a box it raises does not
        // hold up the program the files came from.
        QPointer<TQtWindow> self(this);
        // The paths are copied into the call, because the event and its data are gone by the time
        // it runs.
        QTimer::singleShot(0, this, [self, paths] {
            if (self)
                self->events_.WindowDropFiles(paths);
        });
    }

    void closeEvent(QCloseEvent *Event) override
    {
        // Accepting hides the window but does not end the message loop, as quitting on the last
        // window's close is switched off; that takes a call to Terminate.
        Event->accept();
        events_.WindowClose();
    }

private:
    static std::vector<std::string> LocalFiles(const QMimeData *Data)
    {
        std::vector<std::string> paths;
        if (Data == nullptr || !Data->hasUrls())
            return paths;
        for (const QUrl &url : Data->urls())
            if (url.isLocalFile())
                paths.push_back(Bytes(url.toLocalFile()));
        return paths;
    }

    void AddAction(QWidget *Menu, TMenuItem &Item)
    {
        // Menu is the action's parent and deletes it along with itself. The item is held by plain
        // pointer and handed to the logic as it is, so the click reports the very item the action
        // was made from.
        auto *action = new QAction(MenuText(Item), Menu);
        action->setEnabled(Item.Enabled);
        TMenuItem *item = &Item;
        QObject::connect(action, &QAction::triggered, this, [this, item] { events_.WindowMenuClick(*item); });
        Menu->addAction(action);
    }

    // Calls itself for each nested submenu. Lines are tested first, since a line without children
    // would otherwise become an item to click.
    void AddItems(QMenu &Menu, TMenuItem &Parent)
    {
        for (int i = 0; i < Parent.Count(); ++i) {
            TMenuItem *item = Parent.Items(i);
            if (!item->Visible)
                continue;
            if (item->IsLine()) {
                Menu.addSeparator();
            } else if (item->Count() > 0) {
                QMenu *sub = Menu.addMenu(MenuText(*item));
                sub->setEnabled(item->Enabled);
                AddItems(*sub, *item);
            } else {
                AddAction(&Menu, *item);
            }
        }
    }

    // The window manager's frame once the window is framed; a typical one before.
    QMargins Frame() const
    {
        if (frameKnown_)
            return frame_;
        return QMargins(1, 20, 1, 1);
    }

    // Measures the frame as the gap between the outer and the inner rectangle: an outer corner at
    // 100, 50 and an inner one at 102, 80 give left 2 and top 30. Equal rectangles mean there is
    // no frame around the window, or not yet, and leave the last known or typical one in force.
    void FrameMayHaveChanged()
    {
        if (!isVisible() || fullScreen_)
            return;
        const QRect outer = frameGeometry(), inner = geometry();
        if (outer == inner)
            return;
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        if (frameKnown_ && frame == frame_)
            return;
        // Must come before the two assignments: until frameKnown_ is set, Frame() gives the
        // typical frame the logic has reckoned with so far. A real frame equal to it is recorded
        // without a call to the logic.
        const bool changed = Frame() != frame;
        frame_ = frame;
        frameKnown_ = true;
        if (!changed)
            return;
        // The window was placed with the old frame in mind, so the next SetBounds must move it
        // even to the same coordinates.
        placed_ = false;
        // Told after the event, so that the logic may resize the window.
        QPointer<TQtWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->events_.WindowMetricsChanged();
        });
    }

    // The bars take their room out of the client area: 800 by 600 with a vertical bar 15 wide
    // leaves the picture 785 by 600. With both shown, each stops short of the corner where they
    // would overlap.
    void LayOutClient()
    {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // isVisibleTo tells whether the bar would show if client_ did, so the answer also holds
        // before the window is shown, when isVisible is still false.
        const int right = vertical_->isVisibleTo(client_) ? bar : 0;
        const int bottom = horizontal_->isVisibleTo(client_) ? bar : 0;
        picture_->setGeometry(0, 0, std::max(clientWidth_ - right, 1), std::max(clientHeight_ - bottom, 1));
        horizontal_->setGeometry(0, clientHeight_ - bar, std::max(clientWidth_ - right, 1), bar);
        vertical_->setGeometry(clientWidth_ - bar, 0, bar, std::max(clientHeight_ - bottom, 1));
    }

    // The fonts are listed and the window's own is set, once.
    void FontsReady()
    {
        if (fontSet_)
            return;
        const std::string &japanese = fonts_.JapaneseFamily();
        fontSet_ = true;
        if (!fontName_.isEmpty())
            setFont(WindowFont(fontName_, fontPixelHeight_, japanese));
    }

    TWindowEvents &events_;
    TFontPreload &fonts_;
    QString fontName_;
    int32_t fontPixelHeight_ = 0;
    bool fontSet_ = false;
    QWidget *client_ = nullptr;
    TPictureWidget *picture_ = nullptr;
    QScrollBar *horizontal_ = nullptr, *vertical_ = nullptr;
    bool settingBars_ = false;
    bool fullScreen_ = false;
    bool hasMenu_ = false;
    bool frameKnown_ = false;
    QMargins frame_;
    int32_t clientWidth_ = 1, clientHeight_ = 1;
    bool sizeable_ = false;
    bool placed_ = false;
    int32_t left_ = 0, top_ = 0;
};

// The parent for a dialog: the active window, or else a visible TQtWindow, so that the dialog
// stays with it even while another program is in front. Null when there is neither; the dialog
// then stands alone.
QWidget *ActiveParent()
{
    QWidget *w = QApplication::activeWindow();
    if (w == nullptr) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget *t : tops)
            if (dynamic_cast<TQtWindow *>(t) != nullptr && t->isVisible())
                return t;
    }
    return w;
}

// An icon made on its first use: the menu bar's overflow button asks its
// style for the icon when it is created, and reading that picture makes Qt
// load every image-format plug-in to find its reader, before the first
// paint, for a button that is seldom shown.
class TDeferredIconEngine : public QIconEngine {
public:
    explicit TDeferredIconEngine(std::function<QIcon()> Make) : make_(std::move(Make)) {}

    void paint(QPainter *Painter, const QRect &Rect, QIcon::Mode Mode, QIcon::State State) override
    {
        Icon().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
    }
    QPixmap pixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().pixmap(Size, Mode, State);
    }
    QPixmap scaledPixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State, qreal Scale) override
    {
        return Icon().pixmap(Size, Scale, Mode, State);
    }
    QSize actualSize(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().actualSize(Size, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override
    {
        return Icon().availableSizes(Mode, State);
    }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("TDeferredIconEngine"); }
    // Qt clones the engine when a shared icon is about to be changed. The copy takes along an icon
    // already made, or else the means to make its own.
    QIconEngine *clone() const override
    {
        auto *copy = new TDeferredIconEngine(make_);
        copy->icon_ = icon_;
        copy->made_ = made_;
        return copy;
    }

private:
    QIcon &Icon()
    {
        // The flag decides, not a null icon_, so that a make_ that yields a null icon is not run
        // again on each use.
        if (!made_) {
            icon_ = make_();
            made_ = true;
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
    bool made_ = false;
};

// The platform's style as it is, but for the overflow button's icon.
class TViewerStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap Icon, const QStyleOption *Option, const QWidget *Widget) const override
    {
        if (Icon != SP_ToolBarHorizontalExtensionButton && Icon != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(Icon, Option, Widget);
        // The icon may be made long after this call, when the widget is gone; the pointer then
        // reads null. The option need not outlive the call, so it is not kept and null is passed
        // in its place.
        QPointer<const QWidget> widget(Widget);
        // The closure holds a bare pointer to the style, so the style must outlive icons that are
        // still to be made.
        const TViewerStyle *self = this;
        return QIcon(new TDeferredIconEngine([self, Icon, widget] {
            // The qualified name goes straight to the base class; a plain call would come back to
            // this override and return another deferred icon.
            return self->QProxyStyle::standardIcon(Icon, nullptr, widget.data());
        }));
    }
};

} // namespace

struct TQtBackend::Impl {
    // QApplication keeps references to argc and argv for its whole life, so they live here and not
    // on the constructor's stack; argv[0] points into name, which must not change afterwards.
    int argc = 1;
    std::string name;
    char *argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app;
    // Declared after the application: it ends before the application does.
    std::unique_ptr<TFontPreload> fonts;
    std::unique_ptr<QTranslator> translator;
    bool terminated = false;

    // Before anything that lays out text.
    void FontsReady()
    {
        // Null until the application object has been made; there is then nothing to wait for.
        if (fonts)
            fonts->Wait();
    }
};

TQtBackend::TQtBackend(const char *ProgramName) : impl_(std::make_unique<Impl>())
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if ((platform == nullptr || *platform == '\0') && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "lumora: there is no display to show the window on (DISPLAY is not set).\n"
                     "Run it inside a desktop session, or start a virtual display first:\n"
                     "  Xvfb :1 & DISPLAY=:1 lumora [PICTURE]\n");
        std::exit(1);
    }
    impl_->name = ProgramName;
    impl_->argv[0] = impl_->name.data();
    // A widget with an X window of its own gives none to its siblings.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    auto fonts = std::make_unique<TFontPreload>();
    impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
    impl_->fonts = std::move(fonts);
    impl_->fonts->ToolkitStarted();
    QApplication::setStyle(new TViewerStyle);
    QApplication::setApplicationName(QStringLiteral("lumora"));
    QApplication::setDesktopFileName(QStringLiteral("lumora"));
    // Qt's own dialogs and buttons in the user's language; the program's
    // texts are Japanese whatever the locale.
    impl_->translator = std::make_unique<QTranslator>();
    if (impl_->translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(impl_->translator.get());
    // The main window's close ends the loop through the application object.
    QApplication::setQuitOnLastWindowClosed(false);
}

TQtBackend::~TQtBackend() = default;

std::unique_ptr<TBackendWindow> TQtBackend::CreateWindow(TWindowEvents &Events, const TCreateParams &Params)
{
    // The window is made while the fonts are still being read; it waits
    // for them where it first lays out text, mostly after the picture is
    // decoded.
    return std::make_unique<TQtWindow>(Events, Params, *impl_->fonts);
}

// True only when a file was chosen, which then replaces Params.FileName; a cancelled dialog leaves
// Params as it was.
bool TQtBackend::ExecuteOpenDialog(TOpenDialogParams &Params)
{
    impl_->FontsReady();
    QFileDialog dialog(ActiveParent(), Text(Params.Title));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (const auto &[name, patterns] : Params.Filters) {
        QStringList list;
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos)
                end = patterns.size();
            std::string p = patterns.substr(start, end - start);
            // A blank would split the pattern in Qt's filter syntax.
            if (!p.empty() && p.find_first_of(" ()") == std::string::npos)
                list << Text(p);
            start = end + 1;
        }
        // Qt wants the patterns in brackets, parted by blanks: the name Images with "*.jpg;;*.png"
        // gives "Images (*.jpg *.png)", the empty piece dropped.
        filters << Text(name) + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and is clamped: with three filters, 0 selects the first and 9
        // the third.
        int index = std::clamp(Params.FilterIndex, 1, static_cast<int>(filters.size())) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    if (!Params.InitialDir.empty())
        dialog.setDirectory(Text(Params.InitialDir));
    if (!Params.FileName.empty())
        dialog.selectFile(Text(Params.FileName));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    Params.FileName = Bytes(chosen.front());
    return true;
}

void TQtBackend::MessageBox(const std::string &Caption, const std::string &Text_, TMsgBoxIcon Icon)
{
    impl_->FontsReady();
    QMessageBox::Icon icon = Icon == TMsgBoxIcon::Error     ? QMessageBox::Critical
                             : Icon == TMsgBoxIcon::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    QMessageBox box(icon, Text(Caption), Text(Text_), QMessageBox::Ok, ActiveParent());
    // Shown as written; Qt would otherwise guess, and could read a text with tags in it as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    // This runs an event loop of its own until the box is closed, so paints and timers can call
    // the logic before the method returns.
    box.exec();
}

void TQtBackend::AboutBox(const TAboutBoxInfo &Info)
{
    impl_->FontsReady();
    QMessageBox box(QMessageBox::NoIcon, Text(Info.Caption), Text(Info.Text), QMessageBox::Ok, ActiveParent());
    box.setTextFormat(Qt::PlainText);
    QImage icon = ImageOf(Info.Icon);
    // Drawn at twice its size, 32 by 32 becoming 64 by 64; without smoothing, so the pixels stay
    // sharp. A null icon leaves the box without a picture.
    if (!icon.isNull())
        box.setIconPixmap(QPixmap::fromImage(icon.scaled(icon.size() * 2)));
    box.exec();
}

void TQtBackend::RunMessageLoop()
{
    // Qt's quit has no effect before the loop runs, so a Terminate during start-up is remembered
    // in the flag and the loop is not entered at all.
    if (!impl_->terminated)
        QApplication::exec();
}

void TQtBackend::Terminate()
{
    impl_->terminated = true;
    QApplication::quit();
}

void TQtBackend::SetApplicationIcon(const TRaster &Icon)
{
    QImage image = ImageOf(Icon);
    // An unusable raster leaves the present icon in place.
    if (!image.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}
