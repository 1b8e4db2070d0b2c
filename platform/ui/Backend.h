// The window system as the viewer's logic sees it: one top-level window per
// form, modal dialogs and boxes, and the message loop. A backend draws and
// delivers events; every decision is made by the logic in this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ShortCut.h"

class TMainMenu;
class TMenuItem;

// Pixels 0x00RRGGBB, rows top first.
struct TRaster {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};

// A raster the caller keeps; valid for the duration of the call it is passed to.
struct TRasterView {
    int Width = 0;
    int Height = 0;
    const uint32_t *Pixels = nullptr;
};

struct TPoint {
    int32_t X = 0, Y = 0;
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
    // The client area's content.
    virtual void ShowRaster(TRasterView Raster) = 0;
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
