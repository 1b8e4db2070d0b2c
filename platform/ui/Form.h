// TForm: a top-level window with its caption, position, client size, border,
// font and menu, the parts placed on it, and the events its window delivers.
// Every event runs under the application's error handling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/ui/Backend.h"
#include "platform/ui/MenuItem.h"

class TApplication;
class TControl;
class TMainMenu;

using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
// 0x00RRGGBB; system colours as a standard light theme draws them.
uint32_t ColorToRGB(TColor Color);

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

struct TFont {
    std::string Name;
    int32_t Height = -11;   // negative: character height in pixels
    uint8_t Charset = 1;    // DEFAULT_CHARSET
    TColor Color = clWindowText;
    uint8_t Style = 0;
};

using TMouseWheelUpDownEvent =
    std::function<void(TObject *Sender, TShiftState Shift, TPoint MousePos, bool &Handled)>;
using TMouseEvent = std::function<void(TObject *Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject *Sender, TShiftState Shift, int32_t X, int32_t Y)>;

class TForm : public TComponent, public TWindowEvents {
    LUMORA_CLASS(TForm, TComponent)
public:
    TForm(TComponent *AOwner, TApplication &Application);
    ~TForm() override;

    TApplication &Application() const { return application_; }

    const std::string &Caption() const { return caption_; }
    void SetCaption(std::string Value);
    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t ClientWidth() const { return clientWidth_; }
    int32_t ClientHeight() const { return clientHeight_; }
    void SetPosition(int32_t ALeft, int32_t ATop);
    void SetClientSize(int32_t Width, int32_t Height);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool Value);
    TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
    TColor Color = clBtnFace;
    TFont Font;
    int32_t PixelsPerInch = 96;
    // The designer's own settings, kept only so that they read back.
    int32_t TextHeight = 13;
    bool OldCreateOrder = false;
    TMainMenu *Menu() const { return menu_; }
    void SetMenu(TMainMenu *Value);
    void SetIcon(TRaster Value);

    TNotifyEvent OnCreate;
    TMouseWheelUpDownEvent OnMouseWheelDown;
    TMouseWheelUpDownEvent OnMouseWheelUp;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // The whole screen, black around the picture, without frame or menu bar.
    bool FullScreen() const { return fullScreen_; }
    void SetFullScreen(bool Value);
    // The window system's measures; without a window, nothing constrains.
    TWindowMetrics Metrics() const;

    // Creates the window when it does not exist yet.
    TBackendWindow &Handle();
    bool HandleAllocated() const { return window_ != nullptr; }
    void Show();
    // Ends the application: a viewer has this one form.
    void Close();
    void DragAcceptFiles(bool Accept);

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl *Controls(int Index) const;
    void InsertControl(TControl *Control);
    void RemoveControl(TControl *Control);
    // Takes the extent of the visible controls when AutoSize is on, as far
    // as the work area allows: past it the client area takes the largest
    // size that fits, keeping the aspect of a control that scales to fit,
    // and never narrower than the menu bar needs.
    void Realign();
    void Invalidate();
    // Paints the client area now if something changed.
    void Update();

    // Runs OnCreate under the application's error handling.
    void DoCreate();

    // The window's events; each runs under the application's error handling.
    void WindowMenuClick(TMenuItem &Item) override;
    bool WindowKeyDown(uint16_t Key, TShiftState Shift) override;
    void WindowMouseWheel(int32_t Delta, TShiftState Shift, TPoint MousePos) override;
    void WindowDropFiles(const std::vector<std::string> &Paths) override;
    void WindowClose() override;
    void WindowPaint(const TPaintTarget &Target) override;
    void WindowMouseDown(TMouseButton Button, TShiftState Shift, TPoint Pos) override;
    void WindowMouseMove(TShiftState Shift, TPoint Pos) override;
    void WindowMouseUp(TMouseButton Button, TShiftState Shift, TPoint Pos) override;
    void WindowScroll(TScrollBarKind Kind, int32_t Position) override;
    void WindowMetricsChanged() override;

    // Binds a handler of this form, named as a stored description names it,
    // to an event of Component; false when there is no such handler or event.
    virtual bool BindEvent(TComponent &Component, const std::string &Event, const std::string &Method);

    const TPropertyTable &Properties() const override;

protected:
    void Loaded() override;
    virtual void CreateParams(TCreateParams &Params);
    // The shell's drop, the local files as paths.
    virtual void WMDropFiles(const std::vector<std::string> &Paths) { (void)Paths; }
    // The wheel accumulator: a step per 120 of delta, remainders carried.
    virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
    virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
    virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);

private:
    // An event of the window: its handling under the application's error
    // handling, then the paint it asks for.
    template <class F> void Deliver(F &&Handling);
    void ApplyBounds();
    void FitClient();

    TApplication &application_;
    std::unique_ptr<TBackendWindow> window_;
    std::string caption_;
    int32_t left_ = 0, top_ = 0, clientWidth_ = 0, clientHeight_ = 0;
    bool autoSize_ = false;
    bool fullScreen_ = false;
    // The extent of the controls, before the work area constrains it.
    int32_t wantedWidth_ = 0, wantedHeight_ = 0;
    bool keepAspect_ = false;
    TScrollBarInfo horizontal_, vertical_;
    TMainMenu *menu_ = nullptr;
    std::string menuName_;
    TRaster icon_;
    std::vector<TControl *> controls_;
    int32_t wheelAccumulator_ = 0;
    bool dirty_ = true;
};
