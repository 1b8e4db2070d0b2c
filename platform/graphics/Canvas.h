// TCanvas: a device context over a 32-bit raster (0x00RRGGBB per pixel, rows
// top first), the surface that graphics draw on and the window shows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Gdi.h"

class TCanvas {
public:
    // A raster of the given size filled with Background (0x00RRGGBB).
    TCanvas(int Width, int Height, uint32_t Background = 0x00F0F0F0);
    ~TCanvas();
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    HDC Handle() const { return dc_.get(); }
    uint32_t CopyMode = SRCCOPY;

    int Width() const;
    int Height() const;
    uint32_t Background() const;
    void SetBackground(uint32_t Value);
    const uint32_t *Pixels() const;
    uint32_t *Pixels();
    uint32_t Pixel(int X, int Y) const;
    // Keeps what fits of the picture; new parts take the background.
    void Resize(int Width, int Height);
    // Fills the whole raster with the background, so that a new picture's
    // transparent parts do not show the old one.
    void Clear();

private:
    std::unique_ptr<TDeviceContext> dc_;
};

// Stretches a DIB onto Rect of the canvas the way graphics draw themselves:
// Palette (when there is one) selected with background forcing and realised,
// COLORONCOLOR, the canvas's CopyMode; the device context's palette and mode
// are restored afterwards.
void StretchDrawDIB(TCanvas &Canvas, const TRect &Rect, HPALETTE Palette, int SrcWidth, int SrcHeight,
                    const void *Bits, const BITMAPINFO *BitmapInfo);
