// The main window: a picture sized to its content, the File menu, and the
// stepping through the pictures of the picture's folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/FileListBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainMenu.h"
#include "platform/ui/OpenDialog.h"
#include "plugin/SPIs.h"

class TForm1 : public TForm {
    LUMORA_CLASS(TForm1, TForm)
public:
    // Creates the parts from the stored description, lets them finish
    // loading (SPIs1 searches for plug-ins), then runs FormCreate. An error
    // while the parts are created passes on.
    explicit TForm1(TApplication &Application);
    ~TForm1() override;

    TImage *Image1 = nullptr;
    TFileListBox *FileListBox1 = nullptr;
    TMainMenu *MainMenu1 = nullptr;
    // The menu items, named as the stored description (light.dfm) names them:
    //   File1   ファイル
    //   N1        画像ファイルの読み出し (Ctrl+L)
    //   N2        操作
    //   N3          先の画像を見る (Insert): the next picture
    //   N4          前の画像を見る (Delete): the previous picture
    //   About1    バージョン情報
    //   Exit1     終了
    //   N6, N7, N5  the separators after N1, after N2 and after About1
    //   kakusi1 ("hidden") a menu never shown, whose items only carry shortcuts:
    //   saki1     ("next") Ctrl+S, as N3
    //   mae1      ("previous") Ctrl+A, as N4
    TMenuItem *File1 = nullptr, *N1 = nullptr, *N6 = nullptr, *N2 = nullptr, *N3 = nullptr, *N4 = nullptr,
              *First1 = nullptr, *Last1 = nullptr, *N7 = nullptr, *Keys1 = nullptr, *About1 = nullptr,
              *N5 = nullptr, *Exit1 = nullptr, *kakusi1 = nullptr, *saki1 = nullptr, *mae1 = nullptr;
    TMenuItem *View1 = nullptr, *Fit1 = nullptr, *ActualSize1 = nullptr, *ZoomIn1 = nullptr, *ZoomOut1 = nullptr,
              *RotateRight1 = nullptr, *RotateLeft1 = nullptr, *FullScreen1 = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;
    TSPIs *SPIs1 = nullptr;

    void FormCreate(TObject *Sender);
    void N1Click(TObject *Sender);
    void N3Click(TObject *Sender);
    void N4Click(TObject *Sender);
    void First1Click(TObject *Sender);
    void Last1Click(TObject *Sender);
    void Keys1Click(TObject *Sender);
    void About1Click(TObject *Sender);
    void Exit1Click(TObject *Sender);
    void Fit1Click(TObject *Sender);
    void ActualSize1Click(TObject *Sender);
    void ZoomIn1Click(TObject *Sender);
    void ZoomOut1Click(TObject *Sender);
    void RotateRight1Click(TObject *Sender);
    void RotateLeft1Click(TObject *Sender);
    void FullScreen1Click(TObject *Sender);
    void NormalScreen1Click(TObject *Sender);
    // The plain wheel steps; with Ctrl it zooms at the pointer.
    void FormMouseWheelDown(TObject *Sender, TShiftState Shift, TPoint MousePos, bool &Handled);
    void FormMouseWheelUp(TObject *Sender, TShiftState Shift, TPoint MousePos, bool &Handled);
    // Dragging with the left button moves a picture larger than the window.
    void FormMouseDown(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void FormMouseMove(TObject *Sender, TShiftState Shift, int32_t X, int32_t Y);
    void FormMouseUp(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

    // Opens a picture by a path, absolute or relative to the current directory.
    void OpenPicture(const std::string &Path);
    // The command line's first argument: a picture, or a folder whose first
    // entry is shown. What names nothing is said on standard error.
    void OpenArgument(const std::string &Path);

    // Every key and what it does, in menu order, from the menu's shortcuts.
    std::string KeysText() const;

    bool BindEvent(TComponent &Component, const std::string &Event, const std::string &Method) override;

protected:
    void CreateParams(TCreateParams &Params) override;
    void WMDropFiles(const std::vector<std::string> &Paths) override;

private:
    void ShowEntry();
    void StepTo(int Index);

    // The handler each menu item runs, by the name its description gives.
    std::map<const TMenuItem *, std::string> methods_;
    bool dragging_ = false;
    TPoint dragFrom_;
};

// The main window while it exists.
extern TForm1 *Form1;

// The About box's text: name, description, versions and the loaded plug-ins.
std::string AboutText(const TSPIs &SPIs);
