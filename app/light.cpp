#include "app/light.h"

#include "app/Resources.h"
#include "app/Version.h"
#include "platform/kernel/Files.h"
#include "platform/rtl/FileNames.h"
#include "platform/ui/Application.h"
#include "platform/ui/ComponentReader.h"

TForm1 *Form1 = nullptr;

namespace {

const char CaptionPrefix[] = "Lumora - ";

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
        classes["TSPIs"] = [](TComponent *Owner, TForm &) { return new TSPIs(Owner); };
        std::optional<std::string> description = ProgramResource("TFORM1");
        if (!description)
            throw EReadError("The main window's description is missing");
        ReadComponentResource(*this, *description, classes, ProgramResource);

        Image1 = Part<TImage>(*this, "Image1");
        FileListBox1 = Part<TFileListBox>(*this, "FileListBox1");
        MainMenu1 = Part<TMainMenu>(*this, "MainMenu1");
        File1 = Part<TMenuItem>(*this, "File1");
        N1 = Part<TMenuItem>(*this, "N1");
        N6 = Part<TMenuItem>(*this, "N6");
        N2 = Part<TMenuItem>(*this, "N2");
        N3 = Part<TMenuItem>(*this, "N3");
        N4 = Part<TMenuItem>(*this, "N4");
        N7 = Part<TMenuItem>(*this, "N7");
        About1 = Part<TMenuItem>(*this, "About1");
        N5 = Part<TMenuItem>(*this, "N5");
        Exit1 = Part<TMenuItem>(*this, "Exit1");
        kakusi1 = Part<TMenuItem>(*this, "kakusi1");
        saki1 = Part<TMenuItem>(*this, "saki1");
        mae1 = Part<TMenuItem>(*this, "mae1");
        OpenDialog1 = Part<TOpenDialog>(*this, "OpenDialog1");
        SPIs1 = Part<TSPIs>(*this, "SPIs1");
    } catch (...) {
        Form1 = nullptr;
        throw;
    }
    SetIcon(Application.Icon());
    DoCreate();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

bool TForm1::BindEvent(TComponent &Component, const std::string &Event, const std::string &Method)
{
    using Handler = void (TForm1::*)(TObject *);
    static const std::pair<const char *, Handler> notify[] = {
        {"FormCreate", &TForm1::FormCreate}, {"N1Click", &TForm1::N1Click},         {"N3Click", &TForm1::N3Click},
        {"N4Click", &TForm1::N4Click},       {"About1Click", &TForm1::About1Click}, {"Exit1Click", &TForm1::Exit1Click},
    };
    using WheelHandler = void (TForm1::*)(TObject *, TShiftState, TPoint, bool &);
    static const std::pair<const char *, WheelHandler> wheel[] = {
        {"FormMouseWheelDown", &TForm1::FormMouseWheelDown},
        {"FormMouseWheelUp", &TForm1::FormMouseWheelUp},
    };
    for (const auto &[name, handler] : notify) {
        if (Method != name)
            continue;
        TNotifyEvent bound = [this, h = handler](TObject *Sender) { (this->*h)(Sender); };
        if (auto *item = dynamic_cast<TMenuItem *>(&Component); item != nullptr && Event == "OnClick") {
            item->OnClick = bound;
            return true;
        }
        if (&Component == this && Event == "OnCreate") {
            OnCreate = bound;
            return true;
        }
        return false;
    }
    for (const auto &[name, handler] : wheel) {
        if (Method != name || &Component != this)
            continue;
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
    Params.ExStyle |= WS_EX_ACCEPTFILES;
}

void TForm1::FormCreate(TObject *Sender)
{
    std::string mask = "*.bmp";
    for (int i = 0; i < SPIs1->Count(); ++i)
        mask += ";" + SPIs1->Items(i)->Extensions()[0];
    FileListBox1->SetMask(mask);
    OpenDialog1->Filter = "画像データ|" + mask;
    DragAcceptFiles(true);
    if (Application().ParamCount() >= 1)
        OpenPicture(Application().ParamStr(1));
}

void TForm1::OpenPicture(const std::string &Path)
{
    if (!FileExists(Path))
        return;
    // Only "/" separates folders here; "\" is an ordinary character of a name.
    std::string folder = ExtractFilePath(Path);
    std::string name = ExtractFileName(Path);
    FileListBox1->SetFileName(folder);
    for (int k = 0; k < FileListBox1->Count(); ++k) {
        if (FileListBox1->Items(k) != name)
            continue;
        FileListBox1->SetItemIndex(k);
        Image1->Picture().LoadFromFile(FileListBox1->Items(k));
        SetCaption(CaptionPrefix + FileListBox1->Items(k));
    }
}

void TForm1::N1Click(TObject *Sender)
{
    if (!OpenDialog1->Execute())
        return;
    Image1->Picture().LoadFromFile(OpenDialog1->FileName);
    FileListBox1->SetFileName(OpenDialog1->FileName);
}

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
    FileListBox1->SetItemIndex(current + 1 < count ? current + 1 : 0);
    ShowEntry();
}

void TForm1::N4Click(TObject *Sender)
{
    int count = FileListBox1->Count();
    int current = FileListBox1->ItemIndex();
    FileListBox1->SetItemIndex(current - 1 >= 0 ? current - 1 : count - 1);
    ShowEntry();
}

void TForm1::FormMouseWheelDown(TObject *Sender, TShiftState Shift, TPoint MousePos, bool &Handled)
{
    N3Click(Sender);
}

void TForm1::FormMouseWheelUp(TObject *Sender, TShiftState Shift, TPoint MousePos, bool &Handled)
{
    N4Click(Sender);
}

void TForm1::WMDropFiles(const std::vector<std::string> &Paths)
{
    if (Paths.empty())
        return;
    // A NUL would make the existence check see another path than the rest.
    const std::string &path = Paths.front();
    OpenPicture(path.substr(0, path.find('\0')));
}

std::string AboutText(const TSPIs &SPIs)
{
    std::string text = std::string(VersionRecord.ProductName) + "\n" + VersionRecord.FileDescription + "\n\n" +
                       "ファイル バージョン " + VersionRecord.FileVersion + "\n" + "製品バージョン " +
                       VersionRecord.ProductVersion + "\n\n";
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

void TForm1::Exit1Click(TObject *Sender)
{
    Close();
}
