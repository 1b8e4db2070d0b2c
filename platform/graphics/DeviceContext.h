// TDeviceContext: what a device context holds here, a 32-bit raster and the
// drawing state the graphics functions keep between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Gdi.h"

inline constexpr int BLACKONWHITE = 1;

struct TDeviceContext {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;   // 0x00RRGGBB, rows top first
    uint32_t Background = 0;
    HPALETTE Palette = nullptr;     // selected, not owned
    int StretchMode = BLACKONWHITE;
};
