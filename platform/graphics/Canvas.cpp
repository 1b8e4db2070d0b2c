/*
 * Keeps a raster inside a device context, lets callers size, fill and read it, and stretches DIBs
 * onto it through that context. The constructor allocates through Resize, so the first fill and
 * later growth share one path. Resize and Clear read the background colour when they run; setting
 * it repaints nothing.
 */
#include "platform/graphics/Canvas.h"

#include <algorithm>

#include "platform/graphics/DeviceContext.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace {

// 1 GiB of raster; larger is no screen's and no window's.
constexpr int64_t MaxCanvasPixels = int64_t{1} << 28;

}  // namespace

TCanvas::TCanvas(int Width, int Height, uint32_t Background) : dc_(std::make_unique<TDeviceContext>())
{
    // Must come before Resize, which fills the new raster with it. The mask drops the unused top
    // byte.
    dc_->Background = Background & 0xFFFFFF;
    Resize(Width, Height);
}

TCanvas::~TCanvas() = default;

int TCanvas::Width() const
{
    return dc_->Width;
}

int TCanvas::Height() const
{
    return dc_->Height;
}

uint32_t TCanvas::Background() const
{
    return dc_->Background;
}

void TCanvas::SetBackground(uint32_t Value)
{
    dc_->Background = Value & 0xFFFFFF;
}

const uint32_t *TCanvas::Pixels() const
{
    return dc_->Pixels.data();
}

uint32_t *TCanvas::Pixels()
{
    return dc_->Pixels.data();
}

uint32_t TCanvas::Pixel(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= dc_->Width || Y >= dc_->Height)
        return 0;
    return dc_->Pixels[static_cast<size_t>(Y) * static_cast<size_t>(dc_->Width) + static_cast<size_t>(X)];
}

void TCanvas::Resize(int Width, int Height)
{
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    // The product is taken in 64 bits so that it cannot overflow, and the check precedes any
    // change, so a refused size leaves the canvas as it was.
    if (static_cast<int64_t>(Width) * Height > MaxCanvasPixels)
        throw EOutOfMemory(Format("キャンバスが大きすぎます (%d x %d)", Width, Height));
    if (Width == dc_->Width && Height == dc_->Height)
        return;
    std::vector<uint32_t> pixels(static_cast<size_t>(Width) * static_cast<size_t>(Height), dc_->Background);
    const int keepWidth = std::min(Width, dc_->Width), keepHeight = std::min(Height, dc_->Height);
    // Copied row by row because a row's offset depends on the width, which may differ between the
    // two rasters.
    for (int y = 0; y < keepHeight; ++y)
        std::copy_n(dc_->Pixels.begin() + static_cast<ptrdiff_t>(y) * dc_->Width, keepWidth,
                    pixels.begin() + static_cast<ptrdiff_t>(y) * Width);
    // Pointers obtained earlier from Pixels() are invalid from here on.
    dc_->Pixels = std::move(pixels);
    dc_->Width = Width;
    dc_->Height = Height;
}

void TCanvas::Clear()
{
    std::fill(dc_->Pixels.begin(), dc_->Pixels.end(), dc_->Background);
}

void StretchDrawDIB(TCanvas &Canvas, const TRect &Rect, HPALETTE Palette, int SrcWidth, int SrcHeight,
                    const void *Bits, const BITMAPINFO *BitmapInfo)
{
    HDC dc = Canvas.Handle();
    HPALETTE previousPalette = nullptr;
    if (Palette != nullptr) {
        // The previous palette is kept so that it can be selected back after drawing, leaving the
        // shared context as it was found.
        previousPalette = SelectPalette(dc, Palette, true);
        RealizePalette(dc);
    }
    const int previousMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, 0, 0, SrcWidth,
                  SrcHeight, Bits, BitmapInfo, DIB_RGB_COLORS, Canvas.CopyMode);
    SetStretchBltMode(dc, previousMode);
    if (Palette != nullptr)
        SelectPalette(dc, previousPalette, true);
}
