// The window system as the viewer's logic sees it: one top-level window per
// form, modal dialogs and boxes, and the message loop. A backend draws and
// delivers events; every decision is made by the logic in this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Rect.h"
#include "platform/graphics/Resample.h"
#include "platform/ui/ShortCut.h"

class TMainMenu;
class TMenuItem;

// Pixels 0x00RRGGBB, rows top first.
struct TRaster {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};

struct TPoint {
    int32_t X = 0, Y = 0;
};

// What the window system gives a window: the screen it is on, the part of
// it that panels leave (the work area), and the parts a window has around
// its client area. The frame is a guess until the window is first shown.
struct TWindowMetrics {
    TRect Screen;
    TRect WorkArea;
    int32_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;
    int32_t MenuHeight = 0;
    // The width the menu bar needs to show all of its items.
    int32_t MenuWidth = 0;
    int32_t ScrollBarSize = 0;
};

// A scroll bar's state: Position runs from 0 to Max - Page.
struct TScrollBarInfo {
    bool Visible = false;
    int32_t Max = 0;
    int32_t Page = 0;
    int32_t Position = 0;
    bool operator==(const TScrollBarInfo &) const = default;
};

enum class TScrollBarKind { sbHorizontal, sbVertical };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Pixels to paint: Area of the client area, the target's first pixel at
// Area's top-left corner.
struct TPaintTarget {
    TRect Area;
    TRasterTarget Raster;
};

inline constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;

struct TCreateParams {
    std::string Caption;
    int32_t X = 0, Y = 0;
    int32_t ClientWidth = 0, ClientHeight = 0;
    bool Sizeable = false;
    uint32_t ExStyle = 0;
    // The family the design names; the font system may substitute another.
    std::string FontName;
    int32_t FontPixelHeight = 0;
};

// What a window delivers to its form.
class TWindowEvents {
public:
    virtual ~TWindowEvents() = default;
    virtual void WindowMenuClick(TMenuItem &Item) = 0;
    // Key is a virtual-key code; true when a shortcut took it.
    virtual bool WindowKeyDown(uint16_t Key, TShiftState Shift) = 0;
    // Delta as the platform reports it: +120 per notch away from the user.
    virtual void WindowMouseWheel(int32_t Delta, TShiftState Shift, TPoint MousePos) = 0;
    // The local files of a drop, as paths, in the order of the drop.
    virtual void WindowDropFiles(const std::vector<std::string> &Paths) = 0;
    virtual void WindowClose() = 0;
    // Fill Target: the window system asks for that part of the client area.
    virtual void WindowPaint(const TPaintTarget &Target) = 0;
    // Mouse positions are in client coordinates.
    virtual void WindowMouseDown(TMouseButton Button, TShiftState Shift, TPoint Pos) = 0;
    virtual void WindowMouseMove(TShiftState Shift, TPoint Pos) = 0;
    virtual void WindowMouseUp(TMouseButton Button, TShiftState Shift, TPoint Pos) = 0;
    // The user moved a scroll bar to Position.
    virtual void WindowScroll(TScrollBarKind Kind, int32_t Position) = 0;
    // The frame, the screen or the work area turned out other than the metrics said.
    virtual void WindowMetricsChanged() = 0;
};

class TBackendWindow {
public:
    virtual ~TBackendWindow() = default;
    virtual void SetCaption(const std::string &Caption) = 0;
    // Left and Top place the window's outer corner; the client area gets the size.
    virtual void SetBounds(int32_t Left, int32_t Top, int32_t ClientWidth, int32_t ClientHeight) = 0;
    virtual void SetIcon(const TRaster &Icon) = 0;
    // Rebuilds the menu bar from the tree; invisible items are left out.
    virtual void SetMenu(TMainMenu *Menu) = 0;
    virtual void SetAcceptDrops(bool Accept) = 0;
    // Asks for Area of the client area to be painted through WindowPaint
    // when the window system is ready for it.
    virtual void Invalidate(const TRect &Area) = 0;
    // Scroll bars along the client area's bottom and right edges, inside it.
    virtual void SetScrollBars(const TScrollBarInfo &Horizontal, const TScrollBarInfo &Vertical) = 0;
    // The whole screen, without frame or menu bar; off, the bounds as before.
    virtual void SetFullScreen(bool FullScreen) = 0;
    virtual TWindowMetrics Metrics() = 0;
    virtual void Show() = 0;
};

enum class TMsgBoxIcon { Error, Warning, Information };

struct TOpenDialogParams {
    // Pairs of name and pattern list, as "画像データ|*.bmp;*.jpg" holds them.
    std::vector<std::pair<std::string, std::string>> Filters;
    int FilterIndex = 1;
    std::string Title;
    std::string InitialDir;
    // In: the name to offer; out: the chosen file's full path.
    std::string FileName;
};

struct TAboutBoxInfo {
    std::string Caption;
    std::string Text;
    TRaster Icon;
};

class TBackend {
public:
    virtual ~TBackend() = default;
    virtual std::unique_ptr<TBackendWindow> CreateWindow(TWindowEvents &Events, const TCreateParams &Params) = 0;
    // Modal; false when the user cancels.
    virtual bool ExecuteOpenDialog(TOpenDialogParams &Params) = 0;
    // Modal, with a single OK button.
    virtual void MessageBox(const std::string &Caption, const std::string &Text, TMsgBoxIcon Icon) = 0;
    virtual void AboutBox(const TAboutBoxInfo &Info) = 0;
    // Processes messages until Terminate.
    virtual void RunMessageLoop() = 0;
    virtual void Terminate() = 0;
    virtual void SetApplicationIcon(const TRaster &Icon) { (void)Icon; }
    virtual void SetApplicationTitle(const std::string &Title) { (void)Title; }
};
