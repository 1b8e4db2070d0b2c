/*
 * Holds a top-level form's state and mirrors it into a backend window that is created on first
 * need. Setters store their value first and pass it on if the window exists, so a form can be
 * filled in before it has one; Handle hands over the rest at creation. Window events come in
 * through the Window... methods, run under the application's Guard, and end in Update, which asks
 * the window for a repaint if something marked the form dirty. Sizes take one path: Realign
 * measures the visible controls, FitClient fits that extent to the screen, SetClientSize stores it
 * and ApplyBounds places the window.
 */
#include "platform/ui/Form.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/MainMenu.h"

namespace {

// No window system takes a larger window, and a canvas past it would only
// exhaust memory: a larger picture shows its top-left part.
constexpr int32_t MaxClientExtent = 16384;

constexpr int WheelDelta = 120;

// Negative extents become 0 and large ones stop at the limit: -5 gives 0, 20000 gives 16384.
int32_t ClampExtent(int32_t Value)
{
    return std::clamp<int32_t>(Value, 0, MaxClientExtent);
}

} // namespace

// Handlers just mark the form dirty, so several changes made during one event end in a single
// repaint request here.
template <class F> void TForm::Deliver(F &&Handling)
{
    application_.Guard(Handling);
    Update();
}

// System colours have the top bit set and are negative as TColor, hence the unsigned cast before
// they are compared with the case labels.
uint32_t ColorToRGB(TColor Color)
{
    switch (static_cast<uint32_t>(Color)) {
    case 0x8000000F: return 0xF0F0F0;   // clBtnFace
    case 0x80000008: return 0x000000;   // clWindowText
    case 0x80000005: return 0xFFFFFF;   // clWindow
    default: break;
    }
    // TColor holds blue in its high byte, red in its low one.
    uint32_t c = static_cast<uint32_t>(Color) & 0xFFFFFF;
    // Swaps the outer bytes and leaves green in place: 0x123456, blue 12, green 34 and red 56,
    // becomes 0x563412.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TForm::TForm(TComponent *AOwner, TApplication &Application) : TComponent(AOwner), application_(Application) {}

// The window goes first because it was created with this form as its event receiver and must not
// call into a form being taken apart. The controls are not deleted through this list; clearing
// parent_ keeps one that lives longer from reaching a dead form.
TForm::~TForm()
{
    window_.reset();
    for (TControl *c : controls_)
        c->parent_ = nullptr;
    controls_.clear();
}

void TForm::SetCaption(std::string Value)
{
    caption_ = std::move(Value);
    if (window_)
        window_->SetCaption(caption_);
}

// Keeps the position as asked for. ApplyBounds moves the window in local variables, so left_ and
// top_ survive a small work area and apply again once there is room.
void TForm::SetPosition(int32_t ALeft, int32_t ATop)
{
    left_ = ALeft;
    top_ = ATop;
    ApplyBounds();
}

// Clamps before comparing, so repeating an oversized request counts as no change. It does not call
// Realign, which lets Realign reach it through FitClient without going round in circles.
void TForm::SetClientSize(int32_t Width, int32_t Height)
{
    Width = ClampExtent(Width);
    Height = ClampExtent(Height);
    if (Width == clientWidth_ && Height == clientHeight_)
        return;
    clientWidth_ = Width;
    clientHeight_ = Height;
    ApplyBounds();
    Invalidate();
}

// Switching off leaves the client size as it is; Realign then just marks the form dirty.
void TForm::SetAutoSize(bool Value)
{
    autoSize_ = Value;
    Realign();
}

// Sends position and size to the window without changing the stored ones. In full screen the
// window sits at the screen's corner and the stored position waits for the return.
void TForm::ApplyBounds()
{
    if (!window_)
        return;
    const TWindowMetrics m = window_->Metrics();
    if (fullScreen_) {
        window_->SetBounds(m.Screen.Left, m.Screen.Top, clientWidth_, clientHeight_);
        return;
    }
    // Moved inside the work area where it would reach past it; the design's
    // position wherever the window fits there.
    int64_t left = left_, top = top_;
    // The limits apply to the outer window, so frame and menu bar are added to the client size.
    // The sums are 64-bit because a stored position may be any 32-bit value.
    const int64_t outerWidth = int64_t{m.FrameLeft} + clientWidth_ + m.FrameRight;
    const int64_t outerHeight = int64_t{m.FrameTop} + m.MenuHeight + clientHeight_ + m.FrameBottom;
    if (m.WorkArea.Right > m.WorkArea.Left && m.WorkArea.Bottom > m.WorkArea.Top) {
        // The right edge is pulled in first and the left edge wins last. With a work area from 0
        // to 1920 and an outer width of 816, left 1800 becomes 1104; with an outer width of 2000
        // it would be -80 and becomes 0, so the top-left corner stays reachable.
        left = std::max<int64_t>(std::min<int64_t>(left, m.WorkArea.Right - outerWidth), m.WorkArea.Left);
        top = std::max<int64_t>(std::min<int64_t>(top, m.WorkArea.Bottom - outerHeight), m.WorkArea.Top);
    }
    window_->SetBounds(static_cast<int32_t>(left), static_cast<int32_t>(top), clientWidth_, clientHeight_);
}

TWindowMetrics TForm::Metrics() const
{
    return window_ ? window_->Metrics() : TWindowMetrics{};
}

// The flag changes first because FitClient and ApplyBounds both read it, and the window switches
// before FitClient asks for its metrics. On the way back ApplyBounds is called outright, since
// SetClientSize skips it when the size stays the same and the window would keep its full-screen
// position.
void TForm::SetFullScreen(bool Value)
{
    if (Value == fullScreen_)
        return;
    fullScreen_ = Value;
    if (window_)
        window_->SetFullScreen(Value);
    FitClient();
    if (!Value)
        ApplyBounds();
    Invalidate();
}

// Chooses the client size from the metrics. Full screen takes the whole screen whatever AutoSize
// says; otherwise a form without AutoSize keeps its size.
void TForm::FitClient()
{
    const TWindowMetrics m = Metrics();
    if (fullScreen_ && m.Screen.Right > m.Screen.Left) {
        SetClientSize(m.Screen.Right - m.Screen.Left, m.Screen.Bottom - m.Screen.Top);
        return;
    }
    if (!autoSize_)
        return;
    int64_t width = wantedWidth_, height = wantedHeight_;
    if (m.WorkArea.Right > m.WorkArea.Left && m.WorkArea.Bottom > m.WorkArea.Top) {
        // What is left for the client area once frame and menu bar are taken off, at least 1 so
        // that the scaling below has a usable limit.
        const int64_t maxWidth = std::max<int64_t>(
            int64_t{m.WorkArea.Right} - m.WorkArea.Left - m.FrameLeft - m.FrameRight, 1);
        const int64_t maxHeight = std::max<int64_t>(
            int64_t{m.WorkArea.Bottom} - m.WorkArea.Top - m.FrameTop - m.FrameBottom - m.MenuHeight, 1);
        // Compares the two aspects by cross-multiplying, which needs no fractions and fits in 64
        // bits. For a wanted 3000x2000 in 1900x1000, 3000*1000 is below 2000*1900, so height is
        // the tighter side: it becomes 1000 and the width (3000*1000 + 1000) / 2000 = 1500. The
        // added half of the divisor rounds to nearest.
        if ((width > maxWidth || height > maxHeight) && keepAspect_ && width > 0 && height > 0) {
            // The largest size of the same aspect that fits.
            if (width * maxHeight > height * maxWidth) {
                height = std::max<int64_t>((height * maxWidth + width / 2) / width, 1);
                width = maxWidth;
            } else {
                width = std::max<int64_t>((width * maxHeight + height / 2) / height, 1);
                height = maxHeight;
            }
        }
        // Without an aspect to keep, each side is cut on its own.
        width = std::min(width, maxWidth);
        height = std::min(height, maxHeight);
    }
    // A captioned window is never narrower than its menu bar needs.
    width = std::max<int64_t>(width, m.MenuWidth);
    SetClientSize(static_cast<int32_t>(std::min<int64_t>(width, MaxClientExtent)),
                  static_cast<int32_t>(std::min<int64_t>(height, MaxClientExtent)));
}

void TForm::SetMenu(TMainMenu *Value)
{
    menu_ = Value;
    if (window_)
        window_->SetMenu(menu_);
}

void TForm::SetIcon(TRaster Value)
{
    icon_ = std::move(Value);
    if (window_)
        window_->SetIcon(icon_);
}

// Fills in what the window needs at birth. Menu and icon are not part of it; Handle sets them
// afterwards.
void TForm::CreateParams(TCreateParams &Params)
{
    Params.Caption = caption_;
    Params.X = left_;
    Params.Y = top_;
    Params.ClientWidth = clientWidth_;
    Params.ClientHeight = clientHeight_;
    Params.Sizeable = BorderStyle == TFormBorderStyle::bsSizeable || BorderStyle == TFormBorderStyle::bsSizeToolWin;
    Params.FontName = Font.Name;
    // A negative height is the character height without internal leading.
    Params.FontPixelHeight = Font.Height < 0 ? -Font.Height : Font.Height;
}

// While CreateWindow runs, window_ is still null: an event arriving then sees default metrics, and
// Update does nothing but leave the form dirty.
TBackendWindow &TForm::Handle()
{
    if (!window_) {
        TCreateParams params;
        CreateParams(params);
        window_ = application_.Backend().CreateWindow(*this, params);
        window_->SetMenu(menu_);
        if (icon_.Width > 0)
            window_->SetIcon(icon_);
        dirty_ = true;
    }
    return *window_;
}

// Update comes before the window is shown so that its scroll bars are already in place when it
// appears.
void TForm::Show()
{
    Handle();
    Update();
    window_->Show();
}

void TForm::Close()
{
    application_.Terminate();
}

// Creates the window if there is none yet, even to refuse drops.
void TForm::DragAcceptFiles(bool Accept)
{
    Handle().SetAcceptDrops(Accept);
}

TControl *TForm::Controls(int Index) const
{
    if (Index < 0 || Index >= ControlCount())
        RaiseListIndexError(Index);
    return controls_[static_cast<size_t>(Index)];
}

// Stores the pointer without taking ownership. The order of insertion matters to WindowPaint,
// where the first visible control that paints takes the whole target.
void TForm::InsertControl(TControl *Control)
{
    controls_.push_back(Control);
    Realign();
}

// A control that is not in the list is no error: nothing is erased and the form is measured again.
void TForm::RemoveControl(TControl *Control)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), Control), controls_.end());
    Realign();
}

// The extent is the furthest right and bottom edge, counted from the client origin: controls at 10
// with width 300 and at 200 with width 50 give 310. The sums are 64-bit because an edge can pass
// the 32-bit range.
void TForm::Realign()
{
    if (!autoSize_) {
        Invalidate();
        return;
    }
    int64_t right = 0, bottom = 0;
    bool any = false;
    keepAspect_ = false;
    for (TControl *c : controls_) {
        if (!c->Visible())
            continue;
        any = true;
        right = std::max<int64_t>(right, int64_t{c->Left()} + c->Width());
        bottom = std::max<int64_t>(bottom, int64_t{c->Top()} + c->Height());
        keepAspect_ = keepAspect_ || c->ScalesToFit();
    }
    // With no visible control the last wanted size stays, so hiding everything does not collapse
    // the form.
    if (any) {
        wantedWidth_ = static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX));
        wantedHeight_ = static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX));
        FitClient();
    }
    Invalidate();
}

void TForm::Invalidate()
{
    dirty_ = true;
}

// Without a window the dirty mark is kept, so the request is made once a window exists.
void TForm::Update()
{
    if (!dirty_ || !window_)
        return;
    // Cleared before the window is called, so that an Invalidate made during those calls is not
    // lost.
    dirty_ = false;
    TScrollBarInfo horizontal, vertical;
    for (TControl *c : controls_)
        if (c->Visible())
            c->GetScrollBars(horizontal, vertical);
    // The bars reach the window system just when they differ from the last ones sent. They are
    // stored before the call, so an Update nested in it finds nothing to change.
    if (!(horizontal == horizontal_) || !(vertical == vertical_)) {
        horizontal_ = horizontal;
        vertical_ = vertical;
        window_->SetScrollBars(horizontal_, vertical_);
    }
    // The window system asks for the pixels when it can show them.
    window_->Invalidate(TRect{0, 0, clientWidth_, clientHeight_});
}

// Offers the target to the visible controls in order; the return inside the lambda ends the
// painting, not the guard. If none takes it, the background fills the raster row by row, stepping
// by Stride, which may exceed Width.
void TForm::WindowPaint(const TPaintTarget &Target)
{
    // Painting runs outside any handler; what fails there is shown like any
    // other error, not the end of the program.
    application_.Guard([&] {
        const uint32_t background = fullScreen_ ? 0x000000 : ColorToRGB(Color);
        for (TControl *c : controls_)
            if (c->Visible() && c->Paint(Target, background))
                return;
        for (int32_t y = 0; y < Target.Raster.Height; ++y)
            std::fill_n(Target.Raster.Pixels + int64_t{y} * Target.Raster.Stride, Target.Raster.Width, background);
    });
}

// The handler is tested first because calling an empty std::function throws.
void TForm::WindowMouseDown(TMouseButton Button, TShiftState Shift, TPoint Pos)
{
    Deliver([&] {
        if (OnMouseDown)
            OnMouseDown(this, Button, Shift, Pos.X, Pos.Y);
    });
}

void TForm::WindowMouseMove(TShiftState Shift, TPoint Pos)
{
    Deliver([&] {
        if (OnMouseMove)
            OnMouseMove(this, Shift, Pos.X, Pos.Y);
    });
}

void TForm::WindowMouseUp(TMouseButton Button, TShiftState Shift, TPoint Pos)
{
    Deliver([&] {
        if (OnMouseUp)
            OnMouseUp(this, Button, Shift, Pos.X, Pos.Y);
    });
}

void TForm::WindowScroll(TScrollBarKind Kind, int32_t Position)
{
    Deliver([&] {
        for (TControl *c : controls_)
            if (c->Visible())
                c->ScrollTo(Kind, Position);
    });
}

// FitClient may find the size unchanged and so skip the placing, yet the work area may have moved;
// ApplyBounds is therefore called in any case.
void TForm::WindowMetricsChanged()
{
    FitClient();
    ApplyBounds();
    Invalidate();
    Update();
}

void TForm::DoCreate()
{
    application_.Guard([&] {
        if (OnCreate)
            OnCreate(this);
    });
    Update();
}

void TForm::WindowMenuClick(TMenuItem &Item)
{
    Deliver([&] { Item.Click(); });
}

// Returns true once a menu item matches, whatever its Click does, and false when there is no menu,
// no shortcut or no match, so the caller can tell that the key is still unused.
bool TForm::WindowKeyDown(uint16_t Key, TShiftState Shift)
{
    TShortCut shortCut = ShortCut(Key, Shift);
    if (menu_ == nullptr || shortCut == scNone)
        return false;
    TMenuItem *item = menu_->Items().FindShortCut(shortCut);
    if (item == nullptr)
        return false;
    application_.Guard([&] { item->Click(); });
    Update();
    return true;
}

void TForm::WindowMouseWheel(int32_t Delta, TShiftState Shift, TPoint MousePos)
{
    Deliver([&] { DoMouseWheel(Shift, Delta, MousePos); });
}

void TForm::WindowDropFiles(const std::vector<std::string> &Paths)
{
    Deliver([&] { WMDropFiles(Paths); });
}

void TForm::WindowClose()
{
    Close();
}

// Turns wheel deltas into whole steps and carries the rest: three deltas of 50 add up to 150,
// which gives one step up and leaves 30. The result is that of the last step, or false when none
// was reached.
bool TForm::DoMouseWheel(TShiftState Shift, int32_t Delta, TPoint MousePos)
{
    // Wide enough that no sequence of 32-bit deltas overflows before it is drained.
    int64_t sum = int64_t{wheelAccumulator_} + Delta;
    wheelAccumulator_ = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN + WheelDelta, INT32_MAX));
    bool result = false;
    while (wheelAccumulator_ >= WheelDelta || wheelAccumulator_ <= -WheelDelta) {
        if (wheelAccumulator_ < 0) {
            // The step is taken off before its handler runs, so a handler that throws does not get
            // the same step again with the next delta.
            wheelAccumulator_ += WheelDelta;
            result = DoMouseWheelDown(Shift, MousePos);
        } else {
            wheelAccumulator_ -= WheelDelta;
            result = DoMouseWheelUp(Shift, MousePos);
        }
    }
    return result;
}

bool TForm::DoMouseWheelDown(TShiftState Shift, TPoint MousePos)
{
    bool handled = false;
    if (OnMouseWheelDown)
        OnMouseWheelDown(this, Shift, MousePos, handled);
    return handled;
}

bool TForm::DoMouseWheelUp(TShiftState Shift, TPoint MousePos)
{
    bool handled = false;
    if (OnMouseWheelUp)
        OnMouseWheelUp(this, Shift, MousePos, handled);
    return handled;
}

// A plain form has no named handlers, so nothing binds; a derived form overrides this to offer its
// own.
bool TForm::BindEvent(TComponent &Component, const std::string &Event, const std::string &Method)
{
    (void)Component;
    (void)Event;
    (void)Method;
    return false;
}

// Resolves the menu name kept by the "Menu" property. The cast turns a component of another class
// into null, which leaves the form without a menu. Clearing the name makes the property read from
// menu_ from then on.
void TForm::Loaded()
{
    TComponent::Loaded();
    if (!menuName_.empty()) {
        SetMenu(dynamic_cast<TMainMenu *>(FindComponent(menuName_)));
        menuName_.clear();
    }
}

namespace {

constexpr TIdentMapEntry kColors[] = {
    {clBtnFace, "clBtnFace"}, {clWindowText, "clWindowText"}, {clBlack, "clBlack"}, {clWhite, "clWhite"}};
// A colour is 0x00BBGGRR or a system colour's 0x800000nn: every 32-bit pattern.
constexpr TIdentIntegerText<TColor> kColorText{kColors, {INT32_MIN, UINT32_MAX}};

constexpr TIdentMapEntry kCharsets[] = {{1, "DEFAULT_CHARSET"}, {0, "ANSI_CHARSET"}, {128, "SHIFTJIS_CHARSET"}};
constexpr TIdentIntegerText<uint8_t> kCharsetText{kCharsets, {0, 255}};

// Listed in the order of TFormBorderStyle's enumerators; change both together.
constexpr const char *kBorderStyles[] = {"bsNone",     "bsSingle",     "bsSizeable",
                                         "bsDialog",   "bsToolWindow", "bsSizeToolWin"};
constexpr const char *kFontStyles[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

constexpr TIntegerText<int32_t> kInt32Text{INT32_MIN, INT32_MAX};

} // namespace

// The table is built on the first call and shared by all forms. Size and position are written
// through the setters, one coordinate at a time with the other kept, so values read from a
// description are clamped and applied like those set in code.
const TPropertyTable &TForm::Properties() const
{
    static const TPropertyTable table = PropertiesOf<TForm>(
        TComponent::Properties(),
        {
            {"AutoSize", TBooleanText(), &TForm::AutoSize, &TForm::SetAutoSize},
            {"BorderStyle", TEnumText<TFormBorderStyle>{kBorderStyles}, &TForm::BorderStyle},
            {"Caption", TStringText(), &TForm::Caption, &TForm::SetCaption},
            {"ClientHeight", kInt32Text, &TForm::ClientHeight,
             [](TForm &F, int32_t V) { F.SetClientSize(F.clientWidth_, V); }},
            {"ClientWidth", kInt32Text, &TForm::ClientWidth,
             [](TForm &F, int32_t V) { F.SetClientSize(V, F.clientHeight_); }},
            {"Color", kColorText, &TForm::Color},
            {"Font.Charset", kCharsetText, [](const TForm &F) { return F.Font.Charset; },
             [](TForm &F, uint8_t V) { F.Font.Charset = V; }},
            {"Font.Color", kColorText, [](const TForm &F) { return F.Font.Color; },
             [](TForm &F, TColor V) { F.Font.Color = V; }},
            {"Font.Height", kInt32Text, [](const TForm &F) { return F.Font.Height; },
             [](TForm &F, int32_t V) { F.Font.Height = V; }},
            {"Font.Name", TStringText(), [](const TForm &F) { return F.Font.Name; },
             [](TForm &F, const std::string &V) { F.Font.Name = V; }},
            {"Font.Style", TSetText<uint8_t>{kFontStyles}, [](const TForm &F) { return F.Font.Style; },
             [](TForm &F, uint8_t V) { F.Font.Style = V; }},
            {"Left", kInt32Text, &TForm::Left, [](TForm &F, int32_t V) { F.SetPosition(V, F.top_); }},
            // Found by name once the whole description is read: the menu
            // comes after the form's own properties.
            {"Menu",
             [](const TForm &F) {
                 // A name still waiting for Loaded comes before the menu in use, so the property
                 // reads back what was written.
                 return std::optional<std::string>(!F.menuName_.empty() ? F.menuName_
                                                   : F.menu_ != nullptr ? F.menu_->Name()
                                                                        : std::string());
             },
             [](TForm &F, const std::string &V) {
                 // Accepts any name, since it cannot be checked yet.
                 F.menuName_ = V;
                 return true;
             }},
            {"OldCreateOrder", TBooleanText(), &TForm::OldCreateOrder},
            {"PixelsPerInch", TIntegerText<int32_t>{1, INT32_MAX}, &TForm::PixelsPerInch},
            {"TextHeight", kInt32Text, &TForm::TextHeight},
            {"Top", kInt32Text, &TForm::Top, [](TForm &F, int32_t V) { F.SetPosition(F.left_, V); }},
        });
    return table;
}
