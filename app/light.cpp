/*
 * Runs the main window: it builds its parts from a stored description, ties the handler names in
 * that description to methods, and shows pictures from one folder at a time. FileListBox1 holds
 * the folder's entries and the current index; stepping moves that index and ShowEntry then loads
 * the entry and sets the title. Paths from the command line and from drops end in OpenPicture,
 * while the dialog loads its file directly. BindEvent also records which handler each menu item
 * runs, and KeysText later joins those records with the shortcuts to list the keys.
 */
#include "app/light.h"

#include <algorithm>
#include <cstdio>

#include "app/Resources.h"
#include "app/Version.h"
#include "platform/kernel/Files.h"
#include "plugin/SPIModuleLoader.h"
#include "platform/rtl/FileNames.h"
#include "platform/ui/Application.h"
#include "platform/ui/ComponentReader.h"

TForm1 *Form1 = nullptr;

namespace {

const char CaptionPrefix[] = "Lumora - ";

// Finds a part by name and checks its type in one step: a missing name and a part of another class
// both give null from the cast and end in the same error. The result is therefore never null.
template <class T> T *Part(TForm &Form, const char *Name)
{
    auto *part = dynamic_cast<T *>(Form.FindComponent(Name));
    if (part == nullptr)
        throw EReadError(std::string("The main window's description lacks ") + Name);
    return part;
}

} // namespace

TForm1::TForm1(TApplication &Application) : TForm(nullptr, Application)
{
    Form1 = this;
    try {
        TComponentClasses classes = StandardComponentClasses();
        // The description names this class, which the standard set is extended with here. It has
        // to be registered before the description is read.
        classes["TSPIs"] = [](TComponent *Owner, TForm &) { return new TSPIs(Owner); };
        std::optional<std::string> description = ProgramResource("TFORM1");
        if (!description)
            throw EReadError("The main window's description is missing");
        // ProgramResource is handed on as the lookup for resources that the description refers to
        // by name.
        ReadComponentResource(*this, *description, classes, ProgramResource);

        // From here on the handlers can use the members without null checks, because a part that
        // is absent or of the wrong type has already thrown. A part added to the description needs
        // its own line here before a handler uses it.
        Image1 = Part<TImage>(*this, "Image1");
        FileListBox1 = Part<TFileListBox>(*this, "FileListBox1");
        MainMenu1 = Part<TMainMenu>(*this, "MainMenu1");
        File1 = Part<TMenuItem>(*this, "File1");
        N1 = Part<TMenuItem>(*this, "N1");
        N6 = Part<TMenuItem>(*this, "N6");
        N2 = Part<TMenuItem>(*this, "N2");
        N3 = Part<TMenuItem>(*this, "N3");
        N4 = Part<TMenuItem>(*this, "N4");
        First1 = Part<TMenuItem>(*this, "First1");
        Last1 = Part<TMenuItem>(*this, "Last1");
        N7 = Part<TMenuItem>(*this, "N7");
        Keys1 = Part<TMenuItem>(*this, "Keys1");
        About1 = Part<TMenuItem>(*this, "About1");
        N5 = Part<TMenuItem>(*this, "N5");
        Exit1 = Part<TMenuItem>(*this, "Exit1");
        kakusi1 = Part<TMenuItem>(*this, "kakusi1");
        saki1 = Part<TMenuItem>(*this, "saki1");
        mae1 = Part<TMenuItem>(*this, "mae1");
        View1 = Part<TMenuItem>(*this, "View1");
        Fit1 = Part<TMenuItem>(*this, "Fit1");
        ActualSize1 = Part<TMenuItem>(*this, "ActualSize1");
        ZoomIn1 = Part<TMenuItem>(*this, "ZoomIn1");
        ZoomOut1 = Part<TMenuItem>(*this, "ZoomOut1");
        RotateRight1 = Part<TMenuItem>(*this, "RotateRight1");
        RotateLeft1 = Part<TMenuItem>(*this, "RotateLeft1");
        FullScreen1 = Part<TMenuItem>(*this, "FullScreen1");
        OpenDialog1 = Part<TOpenDialog>(*this, "OpenDialog1");
        SPIs1 = Part<TSPIs>(*this, "SPIs1");
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the pointer is cleared here
        // as well.
        Form1 = nullptr;
        throw;
    }
    // Icon and parts are in place before DoCreate, as FormCreate already uses the listing, the
    // dialog and the plug-ins.
    SetIcon(Application.Icon());
    DoCreate();
}

TForm1::~TForm1()
{
    // Clears the global only if it still points at this window, so a later window's pointer would
    // survive.
    if (Form1 == this)
        Form1 = nullptr;
}

// Connects one event of a component to the method named in the description, and returns false when
// name, event and component do not fit together. A new handler must be entered in the table for
// its signature, or its name is not found.
bool TForm1::BindEvent(TComponent &Component, const std::string &Event, const std::string &Method)
{
    using Handler = void (TForm1::*)(TObject *);
    static const std::pair<const char *, Handler> notify[] = {
        {"FormCreate", &TForm1::FormCreate}, {"N1Click", &TForm1::N1Click},         {"N3Click", &TForm1::N3Click},
        {"N4Click", &TForm1::N4Click},       {"About1Click", &TForm1::About1Click}, {"Exit1Click", &TForm1::Exit1Click},
        {"First1Click", &TForm1::First1Click}, {"Last1Click", &TForm1::Last1Click}, {"Keys1Click", &TForm1::Keys1Click},
        {"Fit1Click", &TForm1::Fit1Click}, {"ActualSize1Click", &TForm1::ActualSize1Click},
        {"ZoomIn1Click", &TForm1::ZoomIn1Click}, {"ZoomOut1Click", &TForm1::ZoomOut1Click},
        {"RotateRight1Click", &TForm1::RotateRight1Click}, {"RotateLeft1Click", &TForm1::RotateLeft1Click},
        {"FullScreen1Click", &TForm1::FullScreen1Click}, {"NormalScreen1Click", &TForm1::NormalScreen1Click},
    };
    using WheelHandler = void (TForm1::*)(TObject *, TShiftState, TPoint, bool &);
    static const std::pair<const char *, WheelHandler> wheel[] = {
        {"FormMouseWheelDown", &TForm1::FormMouseWheelDown},
        {"FormMouseWheelUp", &TForm1::FormMouseWheelUp},
    };
    for (const auto &[name, handler] : notify) {
        // A name found in this table is settled here: it binds to a menu item's OnClick or to the
        // form's OnCreate, or the call fails without trying the mouse handlers.
        if (Method != name)
            continue;
        // The init-capture copies the method pointer, since C++17 does not let a lambda capture a
        // structured binding by its name.
        TNotifyEvent bound = [this, h = handler](TObject *Sender) { (this->*h)(Sender); };
        if (auto *item = dynamic_cast<TMenuItem *>(&Component); item != nullptr && Event == "OnClick") {
            item->OnClick = bound;
            // Kept for KeysText, which groups shortcuts by handler name. Items that share a
            // handler, such as N3 and saki1, get the same value.
            methods_[item] = Method;
            return true;
        }
        if (&Component == this && Event == "OnCreate") {
            OnCreate = bound;
            return true;
        }
        return false;
    }
    using MouseHandler = void (TForm1::*)(TObject *, TMouseButton, TShiftState, int32_t, int32_t);
    // Both button events share a signature, so one branch serves them; the method name picks the
    // handler and the event name picks the slot.
    if (&Component == this && (Event == "OnMouseDown" || Event == "OnMouseUp")) {
        MouseHandler handler = Method == "FormMouseDown" ? &TForm1::FormMouseDown
                               : Method == "FormMouseUp" ? &TForm1::FormMouseUp
                                                         : nullptr;
        if (handler == nullptr)
            return false;
        TMouseEvent bound = [this, handler](TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                            int32_t Y) { (this->*handler)(Sender, Button, Shift, X, Y); };
        (Event == "OnMouseDown" ? OnMouseDown : OnMouseUp) = bound;
        return true;
    }
    if (&Component == this && Event == "OnMouseMove" && Method == "FormMouseMove") {
        OnMouseMove = [this](TObject *Sender, TShiftState Shift, int32_t X, int32_t Y) {
            FormMouseMove(Sender, Shift, X, Y);
        };
        return true;
    }
    for (const auto &[name, handler] : wheel) {
        if (Method != name || &Component != this)
            continue;
        // The handler pointer is copied into the closure, as for the click handlers above.
        TMouseWheelUpDownEvent bound = [this, h = handler](TObject *Sender, TShiftState Shift, TPoint Pos,
                                                          bool &Handled) { (this->*h)(Sender, Shift, Pos, Handled); };
        if (Event == "OnMouseWheelDown")
            OnMouseWheelDown = bound;
        else if (Event == "OnMouseWheelUp")
            OnMouseWheelUp = bound;
        else
            return false;
        return true;
    }
    return false;
}

void TForm1::CreateParams(TCreateParams &Params)
{
    TForm::CreateParams(Params);
    // Added after the base class has filled in the styles, so that its flags are kept and this one
    // is not overwritten.
    Params.ExStyle |= WS_EX_ACCEPTFILES;
}

void TForm1::FormCreate(TObject *Sender)
{
    // BMP is always listed; each plug-in adds the first entry of its extension list. If that entry
    // is "*.jpg", the mask becomes "*.bmp;*.jpg". The listing and the dialog share the mask, so
    // both offer the same files.
    std::string mask = "*.bmp";
    for (int i = 0; i < SPIs1->Count(); ++i)
        mask += ";" + SPIs1->Items(i)->Extensions()[0];
    FileListBox1->SetMask(mask);
    OpenDialog1->Filter = "画像データ|" + mask;
    DragAcceptFiles(true);
    // Comes last, because opening a picture searches the listing and needs the full mask.
    if (Application().ParamCount() >= 1)
        OpenArgument(Application().ParamStr(1));
}

void TForm1::OpenArgument(const std::string &Path)
{
    // A folder gets a trailing slash if it has none, "photos" becoming "photos/", so that the
    // whole path is read as a folder and not its last part as a file name.
    if (DirectoryExists(Path)) {
        // As OpenPicture points the listing at a picture's folder.
        FileListBox1->SetFileName(Path.empty() || Path.back() == '/' ? Path : Path + "/");
        // Checked before StepTo, which would fail on an empty listing.
        if (FileListBox1->Count() == 0) {
            std::fprintf(stderr, "lumora: %s に表示できる画像がありません\n", Path.c_str());
            return;
        }
        StepTo(0);
        return;
    }
    // Only the message is given here; OpenPicture makes the same check and returns, leaving the
    // window without a new picture.
    if (!FileExists(Path))
        std::fprintf(stderr, "lumora: %s が見つかりません\n", Path.c_str());
    OpenPicture(Path);
}

// Shared by the command line and dropped files. A missing file is ignored silently, and the window
// keeps what it shows.
void TForm1::OpenPicture(const std::string &Path)
{
    if (!FileExists(Path))
        return;
    // The system's delimiters separate folders ("/" alone on POSIX), and its
    // rule says which entry is the file (ignoring case on Windows).
    std::string folder = ExtractFilePath(Path);
    std::string name = ExtractFileName(Path);
    // The listing must move to the folder first, as the loop searches its entries. A name that the
    // mask filters out matches none of them, so picture and title stay as they are.
    FileListBox1->SetFileName(folder);
    for (int k = 0; k < FileListBox1->Count(); ++k) {
        if (!SameFileName(FileListBox1->Items(k), name))
            continue;
        FileListBox1->SetItemIndex(k);
        // Uses the listing's spelling of the name rather than the caller's; the two may differ in
        // case where SameFileName ignores it.
        Image1->Picture().LoadFromFile(FileListBox1->Items(k));
        SetCaption(CaptionPrefix + FileListBox1->Items(k));
    }
}

void TForm1::N1Click(TObject *Sender)
{
    if (!OpenDialog1->Execute())
        return;
    // Loading comes before the title and the listing change, so an exception here leaves both on
    // the earlier picture.
    Image1->Picture().LoadFromFile(OpenDialog1->FileName);
    // The title names the picture shown, as OpenPicture sets it.
    SetCaption(CaptionPrefix + ExtractFileName(OpenDialog1->FileName));
    FileListBox1->SetFileName(OpenDialog1->FileName);
}

// Shows the entry at the listing's current index, which the caller has to set first. If loading
// throws, the title keeps the old name but the index has already moved, so the next step goes on
// from the new entry.
void TForm1::ShowEntry()
{
    std::string name = FileListBox1->Items(FileListBox1->ItemIndex());
    Image1->Picture().LoadFromFile(name);
    SetCaption(CaptionPrefix + name);
}

void TForm1::N3Click(TObject *Sender)
{
    int count = FileListBox1->Count();
    int current = FileListBox1->ItemIndex();
    // Wraps at the end: with 5 entries, index 3 goes to 4 and index 4 goes to 0. A current index
    // of -1 also goes to 0.
    FileListBox1->SetItemIndex(current + 1 < count ? current + 1 : 0);
    ShowEntry();
}

void TForm1::N4Click(TObject *Sender)
{
    int count = FileListBox1->Count();
    int current = FileListBox1->ItemIndex();
    // Wraps at the start: with 5 entries, index 1 goes to 0 and index 0 goes to 4.
    FileListBox1->SetItemIndex(current - 1 >= 0 ? current - 1 : count - 1);
    ShowEntry();
}

// An empty listing ends in the list-index error, as stepping does.
void TForm1::StepTo(int Index)
{
    FileListBox1->SetItemIndex(Index);
    ShowEntry();
}

void TForm1::First1Click(TObject *Sender)
{
    StepTo(0);
}

void TForm1::Last1Click(TObject *Sender)
{
    // An empty listing gives -1 here.
    StepTo(FileListBox1->Count() - 1);
}

void TForm1::FormMouseWheelDown(TObject *Sender, TShiftState Shift, TPoint MousePos, bool &Handled)
{
    if ((Shift & ssCtrl) != 0)
        Image1->ZoomOut(MousePos);
    else
        N3Click(Sender);
}

void TForm1::FormMouseWheelUp(TObject *Sender, TShiftState Shift, TPoint MousePos, bool &Handled)
{
    if ((Shift & ssCtrl) != 0)
        Image1->ZoomIn(MousePos);
    else
        N4Click(Sender);
}

void TForm1::FormMouseDown(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // Pressing another button sets this to false and so ends a drag in progress.
    dragging_ = Button == TMouseButton::mbLeft;
    dragFrom_ = TPoint{X, Y};
}

void TForm1::FormMouseMove(TObject *Sender, TShiftState Shift, int32_t X, int32_t Y)
{
    // The button state is tested as well, so a release that never reached FormMouseUp does not
    // leave the picture stuck to the pointer.
    if (!dragging_ || (Shift & ssLeft) == 0)
        return;
    // The picture follows the pointer.
    Image1->ScrollBy(dragFrom_.X - X, dragFrom_.Y - Y);
    // Moves the origin along, so each event scrolls only by the distance since the last. Going
    // from x 100 to 130 and then 135 scrolls by -30 and -5; with a fixed origin the second would
    // be -35.
    dragFrom_ = TPoint{X, Y};
}

void TForm1::FormMouseUp(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    dragging_ = false;
}

void TForm1::Fit1Click(TObject *Sender)
{
    Image1->SetFit();
}

void TForm1::ActualSize1Click(TObject *Sender)
{
    // From the picture's top-left corner, as it is read.
    const TImageLayout layout = Image1->Layout();
    // Negative offsets are raised to 0 to keep the anchor out of the area left of or above the
    // window: Left -40 and Top 25 give the point (0, 25).
    Image1->SetScale(1.0, TPoint{std::max(layout.Left, 0), std::max(layout.Top, 0)});
}

void TForm1::ZoomIn1Click(TObject *Sender)
{
    Image1->ZoomIn();
}

void TForm1::ZoomOut1Click(TObject *Sender)
{
    Image1->ZoomOut();
}

void TForm1::RotateRight1Click(TObject *Sender)
{
    Image1->Rotate(1);
}

void TForm1::RotateLeft1Click(TObject *Sender)
{
    Image1->Rotate(-1);
}

void TForm1::FullScreen1Click(TObject *Sender)
{
    SetFullScreen(!FullScreen());
}

void TForm1::NormalScreen1Click(TObject *Sender)
{
    // Unlike FullScreen1Click this does not toggle, so using it in a normal window does not switch
    // to full screen.
    SetFullScreen(false);
}

void TForm1::WMDropFiles(const std::vector<std::string> &Paths)
{
    if (Paths.empty())
        return;
    // A NUL would make the existence check see another path than the rest.
    const std::string &path = Paths.front();
    // Only the first dropped path is opened. Without a NUL, find returns npos and substr keeps the
    // whole path.
    OpenPicture(path.substr(0, path.find('\0')));
}

std::string AboutText(const TSPIs &SPIs)
{
    // The first operand is made a std::string because two C strings cannot be joined with +.
    std::string text = std::string(VersionRecord.ProductName) + "\n" + VersionRecord.FileDescription + "\n\n" +
                       "ファイル バージョン " + VersionRecord.FileVersion + "\n" + "製品バージョン " +
                       VersionRecord.ProductVersion + "\n\n";
    text += SPIModuleModeText(SPIModuleMode()) + "\n\n";
    if (SPIs.Count() == 0)
        return text + "読み込まれたプラグインはありません";
    text += "読み込まれたプラグイン:";
    for (int i = 0; i < SPIs.Count(); ++i) {
        const TSPI *spi = SPIs.Items(i);
        text += "\n" + spi->Title() + " (" + spi->APIVersion() + ")\n    " + spi->FileName();
    }
    return text;
}

void TForm1::About1Click(TObject *Sender)
{
    TAboutBoxInfo info;
    info.Caption = "バージョン情報";
    info.Text = AboutText(*SPIs1);
    info.Icon = Application().Icon();
    Application().Backend().AboutBox(info);
}

namespace {

// Gathers the shortcuts of the whole menu tree under the name of the handler they run. Hidden
// items are included on purpose, since they carry extra keys for commands that are visible
// elsewhere.
void CollectShortCuts(const TMenuItem &Item, const std::map<const TMenuItem *, std::string> &Methods,
                      std::map<std::string, std::vector<std::string>> &Keys)
{
    for (int i = 0; i < Item.Count(); ++i) {
        const TMenuItem *item = Item.Items(i);
        auto method = Methods.find(item);
        std::string text = ShortCutToText(item->ShortCut);
        // Items without a recorded handler or without a shortcut add nothing, but their children
        // are still visited below.
        if (method != Methods.end() && !text.empty())
            Keys[method->second].push_back(text);
        CollectShortCuts(*item, Methods, Keys);
    }
}

// Writes a line for each visible item whose handler has keys. With Insert on N3 and Ctrl+S on the
// hidden saki1, both running N3Click, N3's line lists both keys, in the order they were collected.
void ListVisibleItems(const TMenuItem &Item, const std::map<const TMenuItem *, std::string> &Methods,
                      const std::map<std::string, std::vector<std::string>> &Keys, std::string &Text)
{
    for (int i = 0; i < Item.Count(); ++i) {
        const TMenuItem *item = Item.Items(i);
        // Skipping comes before the recursion, so everything beneath a hidden menu is left out
        // too.
        if (!item->Visible || item->IsLine())
            continue;
        auto method = Methods.find(item);
        if (method != Methods.end()) {
            auto keys = Keys.find(method->second);
            if (keys != Keys.end()) {
                Text += item->Caption + ": ";
                for (size_t k = 0; k < keys->second.size(); ++k)
                    Text += (k == 0 ? "" : ", ") + keys->second[k];
                Text += "\n";
            }
        }
        ListVisibleItems(*item, Methods, Keys, Text);
    }
}

} // namespace

std::string TForm1::KeysText() const
{
    std::map<std::string, std::vector<std::string>> keys;
    // Collecting must finish before listing starts, because a hidden item may come after the
    // visible one that shows its key.
    CollectShortCuts(MainMenu1->Items(), methods_, keys);
    std::string text;
    ListVisibleItems(MainMenu1->Items(), methods_, keys, text);
    // These lines are fixed text, not derived from the menu, and have to be edited by hand when
    // the Esc, wheel, drag or drop behaviour changes.
    text += "全画面表示から戻る: Esc\n";
    text += "マウスホイール: 先の画像、前の画像\n";
    text += "Ctrl+マウスホイール: ポインターの位置で拡大、縮小\n";
    text += "ドラッグ、スクロール バー: ウィンドウより大きな画像を動かす\n";
    text += "ファイルをウィンドウへドロップ: その画像を開く";
    return text;
}

void TForm1::Keys1Click(TObject *Sender)
{
    Application().Backend().MessageBox("操作方法", KeysText(), TMsgBoxIcon::Information);
}

void TForm1::Exit1Click(TObject *Sender)
{
    Close();
}
