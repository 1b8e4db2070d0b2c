// <windows.h> first: the platform's bitmap records give way to its own.
#include "platform/win32/Win32Api.h"
// The backend's member of that name is not Windows' macro.
#undef MessageBox

#include "platform/win32/Win32Window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/ui/MainMenu.h"
#include "platform/win32/SystemMessage.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WindowHandles.h"

namespace {

constexpr wchar_t ClassName[] = L"LumoraForm";
// The icon's id in the program's resources.
constexpr int ProgramIconId = 1;
// The style of a form with a fixed border; a sizeable one adds the thick frame.
constexpr DWORD FixedStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Bits removed for full screen. The maximize box and thick frame are listed because a sizeable
// form adds them to the fixed style.
constexpr DWORD FrameStyles = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_BORDER;

// Declared early because the class registration needs its address, while its body needs the
// complete TWin32Window.
LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

void RegisterFormClass()
{
    // Runs once for the process. If registration throws, the static stays uninitialised and the
    // next window tries again.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // No background brush is set: WM_ERASEBKGND is answered in Handle, and painting covers the
        // client area.
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(ProgramIconId));
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = ClassName;
        if (RegisterClassExW(&wc) == 0)
            throw EOSError(SystemMessage(GetLastError()));
        return true;
    }();
    (void)registered;
}

// "&" would mark a mnemonic; the captions mean it literally.
std::wstring MenuText(const TMenuItem &Item)
{
    // "Cut & Paste" becomes "Cut && Paste". A shortcut follows a tab, which makes the menu draw it
    // in its own column. Doubling bytes is harmless to UTF-8, as "&" never occurs inside a
    // multi-byte character.
    std::string text;
    for (char c : Item.Caption) {
        text += c;
        if (c == '&')
            text += '&';
    }
    const std::string shortCut = ShortCutToText(Item.ShortCut);
    if (!shortCut.empty())
        text += "\t" + shortCut;
    return Utf8ToWide(text);
}

// A negative GetKeyState result means the key is down. The state belongs to the message being
// handled, not to the keyboard at this instant, so it matches the key event.
TShiftState ModifierState()
{
    TShiftState shift = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        shift |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0)
        shift |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0)
        shift |= ssAlt;
    return shift;
}

// Shift, Ctrl and the buttons come from the message's own flags; Alt has no flag there and has to
// be asked for separately.
TShiftState MouseShiftState(WPARAM WParam)
{
    TShiftState shift = 0;
    if ((WParam & MK_SHIFT) != 0)
        shift |= ssShift;
    if ((WParam & MK_CONTROL) != 0)
        shift |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0)
        shift |= ssAlt;
    if ((WParam & MK_LBUTTON) != 0)
        shift |= ssLeft;
    if ((WParam & MK_RBUTTON) != 0)
        shift |= ssRight;
    if ((WParam & MK_MBUTTON) != 0)
        shift |= ssMiddle;
    return shift;
}

// The keypad's plus and minus are the same keys to the viewer.
uint16_t ViewerKeyOf(WPARAM Key)
{
    if (Key == VK_ADD)
        return VK_OEM_PLUS;
    if (Key == VK_SUBTRACT)
        return VK_OEM_MINUS;
    // Zero stands for "no key", which Handle passes on to the default processing.
    return Key <= 0xFF ? static_cast<uint16_t>(Key) : 0;
}

TPoint PointOf(LPARAM LParam)
{
    // Signed: a captured drag reports points left of and above the client area.
    return TPoint{static_cast<int16_t>(LOWORD(LParam)), static_cast<int16_t>(HIWORD(LParam))};
}

// One top-level form window with two scroll bar children. Calls from the form go in through the
// TBackendWindow overrides, and system messages come back through WindowProc and Handle to the
// events object, which is held by reference and must outlive the window. The requested client
// size, the menu and the scroll bar state are kept here, because full screen detaches the menu and
// changes the frame and both must be rebuilt afterwards.
class TWin32Window : public TBackendWindow {
public:
    TWin32Window(TWindowEvents &Events, const TCreateParams &Params) : events_(Events)
    {
        // The class has to be registered before CreateWindowExW can name it.
        RegisterFormClass();
        style_ = FixedStyle | (Params.Sizeable ? WS_THICKFRAME | WS_MAXIMIZEBOX : 0);
        exStyle_ = Params.ExStyle & WS_EX_ACCEPTFILES;
        // At least one pixel each way, so a zero or negative request still gives a usable client
        // area.
        clientWidth_ = std::max(Params.ClientWidth, 1);
        clientHeight_ = std::max(Params.ClientHeight, 1);
        left_ = Params.X;
        top_ = Params.Y;
        // The system wants the outer size, so the client rectangle is grown by the frame. There is
        // no menu yet, hence FALSE.
        RECT outer{0, 0, clientWidth_, clientHeight_};
        AdjustWindowRectEx(&outer, style_, FALSE, exStyle_);
        // Passing this as the last argument lets WindowProc tie the window to the object at
        // WM_NCCREATE. Messages therefore reach Handle before this call returns, while the scroll
        // bars are still null.
        HWND window = CreateWindowExW(exStyle_, ClassName, Utf8ToWide(Params.Caption).c_str(), style_, left_, top_,
                                      outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), this);
        if (window == nullptr)
            throw EOSError(SystemMessage(GetLastError()));
        window_.reset(window);
        // The bars are created as children of hwnd_, so they can come only after the window.
        horizontal_ = CreateBar(SBS_HORZ);
        vertical_ = CreateBar(SBS_VERT);
    }

    ~TWin32Window() override
    {
        // The menu and the icon are this object's; the window must not take them along.
        ::SetMenu(window_.get(), nullptr);
        // Messages sent during destruction then find no object and get the default handling
        // instead of raising events on a form that is going away.
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
        window_.reset();
    }

    TWin32Window(const TWin32Window &) = delete;
    TWin32Window &operator=(const TWin32Window &) = delete;

    void SetCaption(const std::string &Caption) override { SetWindowTextW(Handle(), Utf8ToWide(Caption).c_str()); }

    void SetBounds(int32_t Left, int32_t Top, int32_t ClientWidth, int32_t ClientHeight) override
    {
        // While full screen the window covers the monitor, so just the client size is kept, for a
        // later Place.
        clientWidth_ = std::max(ClientWidth, 1);
        clientHeight_ = std::max(ClientHeight, 1);
        if (fullScreen_)
            return;
        left_ = Left;
        top_ = Top;
        Place();
    }

    void SetIcon(const TRaster &Icon) override
    {
        // A raster that cannot become an icon leaves the current one in place.
        TIconHandle icon = IconOf(Icon);
        if (!icon)
            return;
        SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
        SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
        // The assignment frees the old icon, so it comes after both messages have switched the
        // window to the new one.
        icon_ = std::move(icon);
    }

    void SetMenu(TMainMenu *Menu) override
    {
        // The new bar and its command list are built completely in locals. If AddItems throws, the
        // handle frees the partial bar and the old menu keeps working.
        std::vector<TMenuItem *> commands;
        TMenuHandle bar;
        if (Menu != nullptr) {
            bar.reset(CreateMenu());
            if (!bar)
                throw EOSError(SystemMessage(GetLastError()));
            AddItems(bar.get(), Menu->Items(), commands);
        }
        // In full screen the bar is stored but not attached; SetFullScreen attaches it on the way
        // back.
        if (!fullScreen_)
            ::SetMenu(Handle(), bar.get());
        // The old bar is destroyed here, after the window has let go of it. The bar and the
        // commands change together, since the menu ids are positions in that list.
        menu_ = std::move(bar);
        commands_ = std::move(commands);
        // Adding or removing a bar changes the client height, so the outer size is worked out
        // again to keep the requested client size.
        if (!fullScreen_)
            Place();
    }

    void SetAcceptDrops(bool Accept) override { DragAcceptFiles(Handle(), Accept ? TRUE : FALSE); }

    void Invalidate(const TRect &Area) override
    {
        // FALSE asks for no background erase, which avoids a flash before the paint.
        const RECT r{Area.Left, Area.Top, Area.Right, Area.Bottom};
        InvalidateRect(Handle(), &r, FALSE);
    }

    void SetScrollBars(const TScrollBarInfo &Horizontal, const TScrollBarInfo &Vertical) override
    {
        for (auto [bar, info] : {std::pair{horizontal_, Horizontal}, std::pair{vertical_, Vertical}}) {
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            si.nMin = 0;
            // The control's range includes its maximum, while Max is a length. With Max 100 and
            // Page 20, nMax is 99 and the furthest position the thumb reaches is 99 - 20 + 1 = 80,
            // which equals the Max - Page used in Scroll.
            si.nMax = std::max(info.Max - 1, 0);
            si.nPage = static_cast<UINT>(std::max(info.Page, 0));
            si.nPos = info.Position;
            SetScrollInfo(bar, SB_CTL, &si, TRUE);
            // SW_SHOWNA shows the bar without activating it.
            ShowWindow(bar, info.Visible ? SW_SHOWNA : SW_HIDE);
        }
        // LayOutBars reads the stored visibility, so the copies must be updated before it runs.
        horizontalInfo_ = Horizontal;
        verticalInfo_ = Vertical;
        LayOutBars();
    }

    void SetFullScreen(bool FullScreen) override
    {
        if (FullScreen == fullScreen_)
            return;
        HWND window = Handle();
        // Hidden while its frame changes, so that a window manager maps it
        // anew with the new frame and size rather than racing the two.
        const bool visible = IsWindowVisible(window) != 0;
        if (visible)
            ShowWindow(window, SW_HIDE);
        if (FullScreen) {
            // The outer rectangle has to be taken before the menu and frame are removed, because
            // leaving full screen returns to exactly these bounds.
            GetWindowRect(window, &restore_);
            // The monitor nearest to the window, so a form on a second screen fills that one.
            const MONITORINFO monitor = MonitorOf(window);
            ::SetMenu(window, nullptr);
            SetWindowLongPtrW(window, GWL_STYLE,
                              static_cast<LONG_PTR>((CurrentStyle() & ~FrameStyles) | WS_POPUP));
            // Set before the resize, so code reached from the messages it sends already sees the
            // new mode.
            fullScreen_ = true;
            const RECT &m = monitor.rcMonitor;
            // A style change takes effect on the frame only once SWP_FRAMECHANGED makes the system
            // recalculate it.
            SetWindowPos(window, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                         SWP_FRAMECHANGED | SWP_NOACTIVATE);
        } else {
            // Starts again from the style chosen at creation, which also drops WS_POPUP; the
            // visible bit is carried over because the system tracks it there.
            SetWindowLongPtrW(window, GWL_STYLE,
                              static_cast<LONG_PTR>(style_ | (CurrentStyle() & WS_VISIBLE)));
            ::SetMenu(window, menu_.get());
            fullScreen_ = false;
            SetWindowPos(window, nullptr, restore_.left, restore_.top, restore_.right - restore_.left,
                         restore_.bottom - restore_.top, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (visible) {
            ShowWindow(window, SW_SHOW);
            // Hiding the window may have handed activation to another one, so it is claimed back.
            SetForegroundWindow(window);
        }
        LayOutBars();
    }

    TWindowMetrics Metrics() override
    {
        TWindowMetrics m;
        const MONITORINFO monitor = MonitorOf(Handle());
        m.Screen = TRect{monitor.rcMonitor.left, monitor.rcMonitor.top, monitor.rcMonitor.right,
                         monitor.rcMonitor.bottom};
        m.WorkArea = TRect{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
        // Adjusting an empty rectangle leaves the frame's widths alone: a result of {-8, -31, 8,
        // 8} means 8 left, 31 above, 8 right and 8 below. In full screen the current style has no
        // frame, so all four are zero.
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, CurrentStyle(), FALSE, exStyle_);
        m.FrameLeft = -frame.left;
        m.FrameTop = -frame.top;
        m.FrameRight = frame.right;
        m.FrameBottom = frame.bottom;
        // No bar is attached in full screen, so the menu sizes are left as they are.
        if (!fullScreen_) {
            if (menu_) {
                m.MenuHeight = GetSystemMetrics(SM_CYMENU);
                m.MenuWidth = MenuBarWidth();
            }
            // Windows keeps a captioned window at least SM_CXMIN wide, menu or not.
            m.MenuWidth = std::max<int32_t>(m.MenuWidth, GetSystemMetrics(SM_CXMIN) - m.FrameLeft - m.FrameRight);
        }
        m.ScrollBarSize = GetSystemMetrics(SM_CXVSCROLL);
        return m;
    }

    void Show() override
    {
        ShowWindow(Handle(), SW_SHOW);
        SetForegroundWindow(Handle());
        // Paints at once instead of waiting for the message loop to become idle.
        UpdateWindow(Handle());
    }

    // Handles the messages WindowProc passes on; the overload without parameters returns the
    // window handle.
    LRESULT Handle(UINT Message, WPARAM WParam, LPARAM LParam);

    // Set while the window is being created, before CreateWindowExW returns.
    HWND hwnd_ = nullptr;

private:
    HWND Handle() const { return hwnd_; }

    // Read from the window rather than from style_, since full screen changes the real style and
    // leaves style_ as the one to return to.
    DWORD CurrentStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)); }

    static MONITORINFO MonitorOf(HWND Window)
    {
        MONITORINFO monitor{};
        // The system rejects the structure unless its size is filled in.
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &monitor);
        return monitor;
    }

    HWND CreateBar(DWORD Kind)
    {
        // Created empty and hidden; SetScrollBars shows it and LayOutBars gives it a size.
        HWND bar = CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_CHILD | Kind, 0, 0, 0, 0, hwnd_, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (bar == nullptr)
            throw EOSError(SystemMessage(GetLastError()));
        return bar;   // a child: the window destroys it
    }

    // The outer rectangle at the form's position around the client size.
    void Place()
    {
        HWND window = Handle();
        RECT outer{0, 0, clientWidth_, clientHeight_};
        // This calculation allows for a single menu row, which the second step below corrects.
        AdjustWindowRectEx(&outer, CurrentStyle(), GetMenu(window) != nullptr, exStyle_);
        SetWindowPos(window, nullptr, left_, top_, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // A menu bar that wraps onto a second row takes its height from the client area.
        RECT client{};
        GetClientRect(window, &client);
        // For a wanted height of 600, a bar wrapped onto a second row of 20 leaves 580, so 20 is
        // added to the outer height. The position was set by the first call and is not touched
        // again.
        const LONG missing = clientHeight_ - (client.bottom - client.top);
        if (missing > 0)
            SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + missing,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        LayOutBars();
    }

    void LayOutBars()
    {
        RECT client{};
        GetClientRect(Handle(), &client);
        const int width = client.right, height = client.bottom;
        const int size = GetSystemMetrics(SM_CXVSCROLL);
        // Each bar stops short of the other when that one is visible, leaving the corner free.
        // With a client area of 800 by 600, a thickness of 17 and both shown, the horizontal bar
        // is 783 wide at y = 583 and the vertical one 583 high at x = 783.
        const int right = verticalInfo_.Visible ? size : 0;
        const int bottom = horizontalInfo_.Visible ? size : 0;
        // In a very small window the subtraction could go to zero or below, so the length is held
        // to at least 1.
        MoveWindow(horizontal_, 0, height - size, std::max(width - right, 1), size, TRUE);
        MoveWindow(vertical_, width - size, 0, size, std::max(height - bottom, 1), TRUE);
    }

    // The items' own extents once the bar is laid out; the texts' extents before.
    int32_t MenuBarWidth() const
    {
        HWND window = Handle();
        HMENU bar = menu_.get();
        const int count = GetMenuItemCount(bar);
        int32_t width = 0;
        for (int i = 0; i < count; ++i) {
            RECT item{};
            // The widths are summed, not the bar's extent, so a bar wrapped onto several rows
            // still reports what one row would need.
            if (GetMenuItemRect(window, bar, static_cast<UINT>(i), &item) != 0 && item.right > item.left) {
                width += item.right - item.left;
                continue;
            }
            wchar_t text[256] = {};
            const int length = GetMenuStringW(bar, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            // Before layout the text is measured in the system's menu font, as the DC's default
            // font would give other widths.
            NONCLIENTMETRICSW metrics{};
            metrics.cbSize = sizeof metrics;
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
            TScreenDc dc;
            HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
            HGDIOBJ old = SelectObject(dc.Dc(), font);
            SIZE extent{};
            GetTextExtentPoint32W(dc.Dc(), text, std::max(length, 0), &extent);
            // The font must be out of the DC before it can be deleted.
            SelectObject(dc.Dc(), old);
            DeleteObject(font);
            width += extent.cx + 2 * GetSystemMetrics(SM_CXMENUCHECK) / 2 + 8;
        }
        return width;
    }

    // Fills Menu from Parent's visible children and calls itself for submenus. Commands is shared
    // by the whole recursion, so ids stay unique across the menu tree.
    void AddItems(HMENU Menu, TMenuItem &Parent, std::vector<TMenuItem *> &Commands)
    {
        for (int i = 0; i < Parent.Count(); ++i) {
            TMenuItem *item = Parent.Items(i);
            if (!item->Visible)
                continue;
            const UINT enabled = item->Enabled ? MF_ENABLED : MF_GRAYED;
            if (item->IsLine()) {
                AppendMenuW(Menu, MF_SEPARATOR, 0, nullptr);
            } else if (item->Count() > 0) {
                // The handle owns the submenu until it is attached, so an exception on the way
                // frees it with whatever it already contains.
                TMenuHandle sub(CreatePopupMenu());
                if (!sub)
                    throw EOSError(SystemMessage(GetLastError()));
                AddItems(sub.get(), *item, Commands);
                if (AppendMenuW(Menu, MF_POPUP | enabled, reinterpret_cast<UINT_PTR>(sub.get()),
                                MenuText(*item).c_str()) == 0)
                    throw EOSError(SystemMessage(GetLastError()));
                sub.release();   // the parent menu owns it now
            } else {
                Commands.push_back(item);
                // The id is the list's size after the push, so the first command gets 1 and sits
                // at index 0; zero never names a command. Handle subtracts the 1 again.
                AppendMenuW(Menu, MF_STRING | enabled, Commands.size(), MenuText(*item).c_str());
            }
        }
    }

    // Builds an opaque icon, or returns an empty handle when a side is outside 1 to 256 or there
    // are fewer pixels than the size calls for. Rows are read as contiguous, Width pixels apart.
    static TIconHandle IconOf(const TRaster &Raster)
    {
        if (Raster.Width <= 0 || Raster.Height <= 0 || Raster.Width > 256 || Raster.Height > 256 ||
            Raster.Pixels.size() < size_t(Raster.Width) * size_t(Raster.Height))
            return {};
        std::vector<uint32_t> pixels(Raster.Pixels.begin(),
                                     Raster.Pixels.begin() + ptrdiff_t(Raster.Width) * Raster.Height);
        // The top byte is alpha in a 32-bit icon; setting it makes the pixels fully opaque
        // whatever the raster holds there.
        for (uint32_t &p : pixels)
            p |= 0xFF000000u;
        TBitmapHandle color(CreateBitmap(Raster.Width, Raster.Height, 1, 32, pixels.data()));
        // A zero mask bit means the colour is drawn. Rows of a one-bit bitmap are padded to 16
        // bits: a width of 33 gives (33 + 15) / 16 * 2 = 6 bytes.
        const std::vector<uint8_t> opaque(size_t((Raster.Width + 15) / 16 * 2) * size_t(Raster.Height), 0);
        TBitmapHandle mask(CreateBitmap(Raster.Width, Raster.Height, 1, 1, opaque.data()));
        if (!color || !mask)
            return {};
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = static_cast<HBITMAP>(color.get());
        info.hbmMask = static_cast<HBITMAP>(mask.get());
        // The system copies both bitmaps into the icon, so the local handles may free theirs on
        // return.
        return TIconHandle(CreateIconIndirect(&info));
    }

    void Paint();
    void Scroll(HWND Bar, WORD Code);
    void DropFiles(HDROP Drop);

    TWindowEvents &events_;
    DWORD style_ = 0, exStyle_ = 0;
    // The client size last asked for, not the present one; the two differ in full screen.
    int32_t left_ = 0, top_ = 0, clientWidth_ = 1, clientHeight_ = 1;
    bool fullScreen_ = false;
    // Outer bounds saved on entering full screen and valid until it is left.
    RECT restore_{};
    TScrollBarInfo horizontalInfo_, verticalInfo_;
    HWND horizontal_ = nullptr, vertical_ = nullptr;
    // Borrowed pointers to the form's menu items, indexed by menu id minus 1. The items must live
    // until the next SetMenu replaces the list.
    std::vector<TMenuItem *> commands_;
    std::vector<uint32_t> scratch_;
    TMenuHandle menu_;
    TIconHandle icon_;
    // Last, so that it goes before what it shows.
    TWindowHandle window_;
};

// Lets the form draw the exposed rectangle into memory, then copies it to the window in one step,
// so no half-drawn state shows.
void TWin32Window::Paint()
{
    TPaintScope paint(Handle());
    const RECT &a = paint.Area();
    const int width = a.right - a.left, height = a.bottom - a.top;
    if (width <= 0 || height <= 0)
        return;
    // One scratch raster of the exposed size, reused between paints.
    const size_t count = size_t(width) * size_t(height);
    // Grows but never shrinks, and is not cleared: pixels the form leaves unwritten would show an
    // earlier paint.
    if (scratch_.size() < count)
        scratch_.resize(count);
    // The row stride is the exposed width, not the buffer's capacity, so rows lie packed as the
    // bitmap header below describes them.
    events_.WindowPaint(TPaintTarget{TRect{a.left, a.top, a.right, a.bottom},
                                     TRasterTarget{scratch_.data(), width, width, height}});
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;   // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Source and target have the same size, so this is a plain copy without scaling.
    StretchDIBits(paint.Dc(), a.left, a.top, width, height, 0, 0, width, height, scratch_.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
}

// Turns a scroll bar action into a new position, shows it on the control, stores it and then tells
// the form. The control does not move its own thumb, so without the update it would spring back
// after a drag.
void TWin32Window::Scroll(HWND Bar, WORD Code)
{
    const bool horizontal = Bar == horizontal_;
    const TScrollBarInfo &info = horizontal ? horizontalInfo_ : verticalInfo_;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    // The message carries just 16 bits of thumb position; nTrackPos gives the full value for long
    // ranges.
    GetScrollInfo(Bar, SB_CTL, &si);
    // With Max 1000 and Page 250 the last position is 750, so a page step from 700 to 950 is
    // clamped to 750. A page larger than the content leaves 0 as the one position.
    const int32_t last = std::max(info.Max - info.Page, 0);
    // A tenth of the page, but at least 1: a page of 250 steps by 25, and one of 5 would otherwise
    // not move at all.
    const int32_t line = std::max(info.Page / 10, 1);
    int32_t position = si.nPos;
    switch (Code) {
    // The left and right codes share their values with the up and down ones, so these cases serve
    // both bars.
    case SB_LINELEFT: position -= line; break;
    case SB_LINERIGHT: position += line; break;
    case SB_PAGELEFT: position -= std::max(info.Page, 1); break;
    case SB_PAGERIGHT: position += std::max(info.Page, 1); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = si.nTrackPos; break;
    case SB_LEFT: position = 0; break;
    case SB_RIGHT: position = last; break;
    // Other codes, such as the end of scrolling, change no position and raise no event.
    default: return;
    }
    position = std::clamp(position, 0, last);
    si.fMask = SIF_POS;
    si.nPos = position;
    SetScrollInfo(Bar, SB_CTL, &si, TRUE);
    (horizontal ? horizontalInfo_ : verticalInfo_).Position = position;
    // The stored position is already current here, so a handler that sets the bars again is not
    // overwritten afterwards.
    events_.WindowScroll(horizontal ? TScrollBarKind::sbHorizontal : TScrollBarKind::sbVertical, position);
}

void TWin32Window::DropFiles(HDROP Drop)
{
    // Takes ownership of the system's drop data, so it is released even if a conversion below
    // throws.
    TDropHandle drop(Drop);
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop.get(), 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length leaves out the terminator, but the copying call needs room for it, hence the
        // extra character that is trimmed afterwards.
        const UINT length = DragQueryFileW(drop.get(), i, nullptr, 0);
        if (length == 0)
            continue;
        std::wstring path(length + 1, L'\0');
        const UINT copied = DragQueryFileW(drop.get(), i, path.data(), length + 1);
        path.resize(std::min(copied, length));
        if (!path.empty())
            paths.push_back(WideToUtf8(path));
    }
    // Given back before the handling, which may raise a box.
    drop.reset();
    if (!paths.empty())
        events_.WindowDropFiles(paths);
}

// Returning 0 marks a message as dealt with; leaving the switch hands it to the system's default
// processing.
LRESULT TWin32Window::Handle(UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;   // every pixel comes from the paint
    // The default processing would destroy the window here; instead the form is told and decides.
    case WM_CLOSE: events_.WindowClose(); return 0;
    case WM_COMMAND:
        // A zero high word and no control handle mark a menu choice, as opposed to an accelerator
        // or a child's notification.
        if (LParam == 0 && HIWORD(WParam) == 0) {
            const size_t id = LOWORD(WParam);
            // Ids outside the current list are ignored.
            if (id >= 1 && id <= commands_.size())
                events_.WindowMenuClick(*commands_[id - 1]);
            return 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const uint16_t key = ViewerKeyOf(WParam);
        // Keys the form declines go on to the default processing, which is what makes system keys
        // such as Alt+F4 work.
        if (key != 0 && events_.WindowKeyDown(key, KeyShiftState(key, ModifierState())))
            return 0;
        break;
    }
    case WM_MOUSEWHEEL: {
        // Wheel messages give screen coordinates, unlike the other mouse messages, and these too
        // can be negative on a monitor to the left.
        POINT p{static_cast<int16_t>(LOWORD(LParam)), static_cast<int16_t>(HIWORD(LParam))};
        ScreenToClient(Handle(), &p);
        events_.WindowMouseWheel(GET_WHEEL_DELTA_WPARAM(WParam), MouseShiftState(GET_KEYSTATE_WPARAM(WParam)),
                                 TPoint{p.x, p.y});
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        // With the capture a drag keeps reporting moves and the release even after the pointer
        // leaves the window.
        SetCapture(Handle());
        const TMouseButton button = Message == WM_LBUTTONDOWN   ? TMouseButton::mbLeft
                                    : Message == WM_RBUTTONDOWN ? TMouseButton::mbRight
                                                                : TMouseButton::mbMiddle;
        events_.WindowMouseDown(button, MouseShiftState(WParam), PointOf(LParam));
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        // WParam lists the buttons still held. If the left one goes up while the right is down,
        // the capture stays until the right is released too.
        if ((WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0)
            ReleaseCapture();
        const TMouseButton button = Message == WM_LBUTTONUP   ? TMouseButton::mbLeft
                                    : Message == WM_RBUTTONUP ? TMouseButton::mbRight
                                                              : TMouseButton::mbMiddle;
        events_.WindowMouseUp(button, MouseShiftState(WParam), PointOf(LParam));
        return 0;
    }
    case WM_MOUSEMOVE: events_.WindowMouseMove(MouseShiftState(WParam), PointOf(LParam)); return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A non-zero LParam is the handle of the scroll bar control that sent the message, which
        // tells Scroll which of the two moved.
        if (LParam != 0) {
            Scroll(reinterpret_cast<HWND>(LParam), LOWORD(WParam));
            return 0;
        }
        break;
    case WM_DROPFILES: DropFiles(reinterpret_cast<HDROP>(WParam)); return 0;
    case WM_SIZE:
        // The first size messages arrive during creation, before the bars exist.
        if (horizontal_ != nullptr)
            LayOutBars();
        break;
    case WM_DISPLAYCHANGE: events_.WindowMetricsChanged(); break;
    case WM_SETTINGCHANGE:
        // This message reports many kinds of setting; the work area is the one passed on to the
        // form.
        if (WParam == SPI_SETWORKAREA)
            events_.WindowMetricsChanged();
        break;
    default: break;
    }
    return DefWindowProcW(Handle(), Message, WParam, LParam);
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    // The first message to carry the pointer given to CreateWindowExW. Storing it, and hwnd_ with
    // it, lets later messages find the object and use its handle.
    if (Message == WM_NCCREATE) {
        auto *self = static_cast<TWin32Window *>(reinterpret_cast<CREATESTRUCTW *>(LParam)->lpCreateParams);
        self->hwnd_ = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<TWin32Window *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, or after the destructor has cleared the pointer, have no
    // object to go to.
    if (self == nullptr)
        return DefWindowProcW(Window, Message, WParam, LParam);
    // The form handles its events' failures; what is left of the backend's
    // own (no memory for a paint) must not unwind through the system.
    try {
        return self->Handle(Message, WParam, LParam);
    } catch (...) {
        return 0;
    }
}

} // namespace

std::unique_ptr<TBackendWindow> CreateWin32Window(TWindowEvents &Events, const TCreateParams &Params)
{
    // The window exists but is hidden when this returns; a failure to create it throws EOSError.
    return std::make_unique<TWin32Window>(Events, Params);
}
