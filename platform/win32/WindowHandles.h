// Owners of the window system's handles, so that each is freed in every
// case, failure included.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/win32/Win32Api.h"

#include <shellapi.h>

struct TWindowDestroyer {
    void operator()(HWND Window) const { DestroyWindow(Window); }
};
struct TMenuDestroyer {
    void operator()(HMENU Menu) const { DestroyMenu(Menu); }
};
struct TIconDestroyer {
    void operator()(HICON Icon) const { DestroyIcon(Icon); }
};
struct TGdiObjectDeleter {
    void operator()(void *Object) const { DeleteObject(static_cast<HGDIOBJ>(Object)); }
};
struct TDropFinisher {
    void operator()(HDROP Drop) const { DragFinish(Drop); }
};

using TWindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDestroyer>;
using TMenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuDestroyer>;
using TIconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, TIconDestroyer>;
using TBitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, TGdiObjectDeleter>;
using TDropHandle = std::unique_ptr<std::remove_pointer_t<HDROP>, TDropFinisher>;

// A window's device context between BeginPaint and EndPaint.
class TPaintScope {
public:
    explicit TPaintScope(HWND Window) : window_(Window) { dc_ = BeginPaint(Window, &paint_); }
    ~TPaintScope() { EndPaint(window_, &paint_); }
    TPaintScope(const TPaintScope &) = delete;
    TPaintScope &operator=(const TPaintScope &) = delete;
    HDC Dc() const { return dc_; }
    const RECT &Area() const { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// The screen's device context, for the short while a call needs it.
class TScreenDc {
public:
    TScreenDc() : dc_(GetDC(nullptr)) {}
    ~TScreenDc() { ReleaseDC(nullptr, dc_); }
    TScreenDc(const TScreenDc &) = delete;
    TScreenDc &operator=(const TScreenDc &) = delete;
    HDC Dc() const { return dc_; }

private:
    HDC dc_;
};
