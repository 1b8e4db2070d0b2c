#include "platform/qt/QtBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFont>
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
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWheelEvent>

#include "platform/qt/QtKeys.h"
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

QImage ImageOf(TRasterView Raster)
{
    if (Raster.Width <= 0 || Raster.Height <= 0 || Raster.Pixels == nullptr)
        return {};
    QImage image(Raster.Width, Raster.Height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < Raster.Height; ++y) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        const uint32_t *src = Raster.Pixels + size_t(y) * size_t(Raster.Width);
        for (int x = 0; x < Raster.Width; ++x)
            line[x] = 0xFF000000u | src[x];
    }
    return image;
}

QImage ImageOf(const TRaster &Raster)
{
    if (Raster.Pixels.size() < size_t(std::max(Raster.Width, 0)) * size_t(std::max(Raster.Height, 0)))
        return {};
    return ImageOf(TRasterView{Raster.Width, Raster.Height, Raster.Pixels.data()});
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
    std::string shortCut = ShortCutToText(Item.ShortCut);
    if (!shortCut.empty())
        text += QLatin1Char('\t') + Text(shortCut);
    return text;
}

class TPictureWidget : public QWidget {
public:
    explicit TPictureWidget(QWidget *Parent) : QWidget(Parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Its own X window, so that tools can read the client area's size.
        setAttribute(Qt::WA_NativeWindow);
        setFocusPolicy(Qt::NoFocus);
    }
    void SetImage(QImage Image)
    {
        image_ = std::move(Image);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
        if (!image_.isNull())
            painter.drawImage(0, 0, image_);
    }

private:
    QImage image_;
};

class TQtWindow : public QMainWindow, public TBackendWindow {
public:
    TQtWindow(TWindowEvents &Events, const TCreateParams &Params) : events_(Events)
    {
        picture_ = new TPictureWidget(this);
        setCentralWidget(picture_);
        setWindowTitle(TitleText(Params.Caption));
        if (!Params.FontName.empty()) {
            QFont font(Text(Params.FontName));
            if (Params.FontPixelHeight > 0)
                font.setPixelSize(Params.FontPixelHeight);
            setFont(font);
        }
        sizeable_ = Params.Sizeable;
        setAcceptDrops((Params.ExStyle & WS_EX_ACCEPTFILES) != 0);
        SetBounds(Params.X, Params.Y, Params.ClientWidth, Params.ClientHeight);
    }

    void SetCaption(const std::string &Caption) override { setWindowTitle(TitleText(Caption)); }

    void SetBounds(int32_t Left, int32_t Top, int32_t ClientWidth, int32_t ClientHeight) override
    {
        picture_->setFixedSize(std::max(ClientWidth, 1), std::max(ClientHeight, 1));
        if (!sizeable_)
            layout()->setSizeConstraint(QLayout::SetFixedSize);
        layout()->activate();
        adjustSize();
        if (!placed_ || Left != left_ || Top != top_) {
            move(Left, Top);
            left_ = Left;
            top_ = Top;
            placed_ = true;
        }
    }

    void SetIcon(const TRaster &Icon) override { setWindowIcon(QIcon(QPixmap::fromImage(ImageOf(Icon)))); }

    void SetMenu(TMainMenu *Menu) override
    {
        menuBar()->clear();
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
                AddAction(menuBar(), *item);
            }
        }
        menuBar()->show();
    }

    void SetAcceptDrops(bool Accept) override { setAcceptDrops(Accept); }
    void ShowRaster(TRasterView Raster) override { picture_->SetImage(ImageOf(Raster)); }
    void Show() override
    {
        show();
        raise();
        activateWindow();
    }

protected:
    void keyPressEvent(QKeyEvent *Event) override
    {
        uint16_t key = VirtualKeyOf(Event->key());
        if (key != 0 && events_.WindowKeyDown(key, KeyShiftStateOf(Event->key(), Event->modifiers())))
            Event->accept();
        else
            QMainWindow::keyPressEvent(Event);
    }

    void wheelEvent(QWheelEvent *Event) override
    {
        int delta = Event->angleDelta().y();
        if (delta != 0) {
            QPoint pos = Event->position().toPoint();
            events_.WindowMouseWheel(delta, ShiftStateOf(Event->modifiers()), TPoint{pos.x(), pos.y()});
        }
        Event->accept();
    }

    void dragEnterEvent(QDragEnterEvent *Event) override
    {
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
        QTimer::singleShot(0, this, [self, paths] {
            if (self)
                self->events_.WindowDropFiles(paths);
        });
    }

    void closeEvent(QCloseEvent *Event) override
    {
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
        auto *action = new QAction(MenuText(Item), Menu);
        action->setEnabled(Item.Enabled);
        TMenuItem *item = &Item;
        QObject::connect(action, &QAction::triggered, this, [this, item] { events_.WindowMenuClick(*item); });
        Menu->addAction(action);
    }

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

    TWindowEvents &events_;
    TPictureWidget *picture_ = nullptr;
    bool sizeable_ = false;
    bool placed_ = false;
    int32_t left_ = 0, top_ = 0;
};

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

} // namespace

struct TQtBackend::Impl {
    int argc = 1;
    std::string name;
    char *argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTranslator> translator;
    bool terminated = false;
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
    impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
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
    return std::make_unique<TQtWindow>(Events, Params);
}

bool TQtBackend::ExecuteOpenDialog(TOpenDialogParams &Params)
{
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
        filters << Text(name) + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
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
    QMessageBox::Icon icon = Icon == TMsgBoxIcon::Error     ? QMessageBox::Critical
                             : Icon == TMsgBoxIcon::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    QMessageBox box(icon, Text(Caption), Text(Text_), QMessageBox::Ok, ActiveParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TQtBackend::AboutBox(const TAboutBoxInfo &Info)
{
    QMessageBox box(QMessageBox::NoIcon, Text(Info.Caption), Text(Info.Text), QMessageBox::Ok, ActiveParent());
    box.setTextFormat(Qt::PlainText);
    QImage icon = ImageOf(Info.Icon);
    if (!icon.isNull())
        box.setIconPixmap(QPixmap::fromImage(icon.scaled(icon.size() * 2)));
    box.exec();
}

void TQtBackend::RunMessageLoop()
{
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
    if (!image.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}
