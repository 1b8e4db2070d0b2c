// A rectangle of pixels, right and bottom exclusive. Apart from the device
// contexts so that a window backend can name it beside <windows.h>.
#pragma once

#include <cstdint>

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect &) const = default;
};
