#include "platform/ui/Form.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/MainMenu.h"
#include "platform/ui/PropertyText.h"

namespace {

// No window system takes a larger window, and a canvas past it would only
// exhaust memory: a larger picture shows its top-left part.
constexpr int32_t MaxClientExtent = 16384;

constexpr int WheelDelta = 120;

int32_t ClampExtent(int32_t Value)
{
    return std::clamp<int32_t>(Value, 0, MaxClientExtent);
}

} // namespace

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
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TForm::TForm(TComponent *AOwner, TApplication &Application) : TComponent(AOwner), application_(Application) {}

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

void TForm::SetPosition(int32_t ALeft, int32_t ATop)
{
    left_ = ALeft;
    top_ = ATop;
    ApplyBounds();
}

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

void TForm::SetAutoSize(bool Value)
{
    autoSize_ = Value;
    Realign();
}

void TForm::ApplyBounds()
{
    if (window_)
        window_->SetBounds(left_, top_, clientWidth_, clientHeight_);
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

void TForm::InsertControl(TControl *Control)
{
    controls_.push_back(Control);
    Realign();
}

void TForm::RemoveControl(TControl *Control)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), Control), controls_.end());
    Realign();
}

void TForm::Realign()
{
    if (!autoSize_) {
        Invalidate();
        return;
    }
    int64_t right = 0, bottom = 0;
    bool any = false;
    for (TControl *c : controls_) {
        if (!c->Visible())
            continue;
        any = true;
        right = std::max<int64_t>(right, int64_t{c->Left()} + c->Width());
        bottom = std::max<int64_t>(bottom, int64_t{c->Top()} + c->Height());
    }
    if (any)
        SetClientSize(static_cast<int32_t>(std::min<int64_t>(right, MaxClientExtent)),
                      static_cast<int32_t>(std::min<int64_t>(bottom, MaxClientExtent)));
    Invalidate();
}

void TForm::Invalidate()
{
    dirty_ = true;
}

void TForm::Update()
{
    if (!dirty_ || !window_)
        return;
    dirty_ = false;
    // Painting runs outside any handler; a canvas too large for memory is
    // an error shown like any other, not the end of the program.
    application_.Guard([&] {
        TCanvas canvas(std::max(clientWidth_, 1), std::max(clientHeight_, 1), ColorToRGB(Color));
        for (TControl *c : controls_)
            if (c->Visible())
                c->Paint(canvas);
        window_->ShowRaster(TRasterView{canvas.Width(), canvas.Height(), canvas.Pixels()});
    });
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
    application_.Guard([&] { Item.Click(); });
    Update();
}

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
    application_.Guard([&] { DoMouseWheel(Shift, Delta, MousePos); });
    Update();
}

void TForm::WindowDropFiles(const std::vector<std::string> &Paths)
{
    application_.Guard([&] { WMDropFiles(Paths); });
    Update();
}

void TForm::WindowClose()
{
    Close();
}

bool TForm::DoMouseWheel(TShiftState Shift, int32_t Delta, TPoint MousePos)
{
    // Wide enough that no sequence of 32-bit deltas overflows before it is drained.
    int64_t sum = int64_t{wheelAccumulator_} + Delta;
    wheelAccumulator_ = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN + WheelDelta, INT32_MAX));
    bool result = false;
    while (wheelAccumulator_ >= WheelDelta || wheelAccumulator_ <= -WheelDelta) {
        if (wheelAccumulator_ < 0) {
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

bool TForm::BindEvent(TComponent &Component, const std::string &Event, const std::string &Method)
{
    (void)Component;
    (void)Event;
    (void)Method;
    return false;
}

void TForm::Loaded()
{
    TComponent::Loaded();
    if (!menuName_.empty()) {
        SetMenu(dynamic_cast<TMainMenu *>(FindComponent(menuName_)));
        menuName_.clear();
    }
}

namespace {

bool ReadColor(const std::string &Value, TColor &Color)
{
    if (SameText(Value, "clBtnFace"))
        Color = clBtnFace;
    else if (SameText(Value, "clWindowText"))
        Color = clWindowText;
    else if (SameText(Value, "clBlack"))
        Color = clBlack;
    else if (SameText(Value, "clWhite"))
        Color = clWhite;
    else if (std::optional<int64_t> n = PropertyInteger(Value); n && *n >= INT32_MIN && *n <= UINT32_MAX)
        Color = static_cast<TColor>(static_cast<uint32_t>(*n));
    else
        return false;
    return true;
}

bool ReadCharset(const std::string &Value, uint8_t &Charset)
{
    if (SameText(Value, "DEFAULT_CHARSET"))
        Charset = 1;
    else if (SameText(Value, "ANSI_CHARSET"))
        Charset = 0;
    else if (SameText(Value, "SHIFTJIS_CHARSET"))
        Charset = 128;
    else if (std::optional<int64_t> n = PropertyInteger(Value); n && *n >= 0 && *n <= 255)
        Charset = static_cast<uint8_t>(*n);
    else
        return false;
    return true;
}

bool ReadBorderStyle(const std::string &Value, TFormBorderStyle &Style)
{
    static const std::pair<const char *, TFormBorderStyle> names[] = {
        {"bsNone", TFormBorderStyle::bsNone},           {"bsSingle", TFormBorderStyle::bsSingle},
        {"bsSizeable", TFormBorderStyle::bsSizeable},   {"bsDialog", TFormBorderStyle::bsDialog},
        {"bsToolWindow", TFormBorderStyle::bsToolWindow}, {"bsSizeToolWin", TFormBorderStyle::bsSizeToolWin},
    };
    for (const auto &[name, style] : names)
        if (SameText(Value, name)) {
            Style = style;
            return true;
        }
    return false;
}

} // namespace

bool TForm::WriteProperty(const std::string &Property, const std::string &Value)
{
    std::optional<int64_t> n = PropertyInteger(Value);
    bool fitsInt = n && *n >= INT32_MIN && *n <= INT32_MAX;
    int32_t v = fitsInt ? static_cast<int32_t>(*n) : 0;
    if (SameText(Property, "Caption")) {
        SetCaption(Value);
        return true;
    }
    if (SameText(Property, "Left") && fitsInt) {
        SetPosition(v, top_);
        return true;
    }
    if (SameText(Property, "Top") && fitsInt) {
        SetPosition(left_, v);
        return true;
    }
    if (SameText(Property, "ClientWidth") && fitsInt) {
        SetClientSize(v, clientHeight_);
        return true;
    }
    if (SameText(Property, "ClientHeight") && fitsInt) {
        SetClientSize(clientWidth_, v);
        return true;
    }
    if (SameText(Property, "AutoSize")) {
        bool b = false;
        if (!PropertyBoolean(Value, b))
            return false;
        SetAutoSize(b);
        return true;
    }
    if (SameText(Property, "BorderStyle"))
        return ReadBorderStyle(Value, BorderStyle);
    if (SameText(Property, "Color"))
        return ReadColor(Value, Color);
    if (SameText(Property, "Font.Name")) {
        Font.Name = Value;
        return true;
    }
    if (SameText(Property, "Font.Height") && fitsInt) {
        Font.Height = v;
        return true;
    }
    if (SameText(Property, "Font.Charset"))
        return ReadCharset(Value, Font.Charset);
    if (SameText(Property, "Font.Color"))
        return ReadColor(Value, Font.Color);
    if (SameText(Property, "Font.Style")) {
        std::optional<std::vector<std::string>> members = PropertySet(Value);
        if (!members)
            return false;
        static const char *styles[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
        uint8_t style = 0;
        for (const std::string &m : *members) {
            auto at = std::find_if(std::begin(styles), std::end(styles), [&](const char *s) { return SameText(m, s); });
            if (at == std::end(styles))
                return false;
            style |= static_cast<uint8_t>(1u << (at - std::begin(styles)));
        }
        Font.Style = style;
        return true;
    }
    if (SameText(Property, "PixelsPerInch") && fitsInt && v > 0) {
        PixelsPerInch = v;
        return true;
    }
    if (SameText(Property, "Menu")) {
        menuName_ = Value;
        return true;
    }
    // Written by the designer for its own use.
    if (SameText(Property, "TextHeight") || SameText(Property, "OldCreateOrder"))
        return true;
    return TComponent::WriteProperty(Property, Value);
}

std::optional<std::string> TForm::ReadProperty(const std::string &Property) const
{
    if (SameText(Property, "Caption"))
        return caption_;
    if (SameText(Property, "Left"))
        return std::to_string(left_);
    if (SameText(Property, "Top"))
        return std::to_string(top_);
    if (SameText(Property, "ClientWidth"))
        return std::to_string(clientWidth_);
    if (SameText(Property, "ClientHeight"))
        return std::to_string(clientHeight_);
    if (SameText(Property, "AutoSize"))
        return BooleanText(autoSize_);
    if (SameText(Property, "Font.Name"))
        return Font.Name;
    if (SameText(Property, "Font.Height"))
        return std::to_string(Font.Height);
    if (SameText(Property, "Menu"))
        return menu_ != nullptr ? menu_->Name() : std::string();
    return TComponent::ReadProperty(Property);
}

std::vector<std::string> TForm::PublishedProperties() const
{
    std::vector<std::string> names = TComponent::PublishedProperties();
    names.insert(names.end(), {"AutoSize", "BorderStyle", "Caption", "ClientHeight", "ClientWidth", "Color",
                               "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Style", "Left",
                               "Menu", "PixelsPerInch", "Top"});
    return names;
}
