// The geometry of a device-independent bitmap as a bitmap holds it, checked
// once so that the writers can trust every size they use.
#pragma once

#include <cstddef>
#include <cstdint>

#include <dib.h>

struct TDibLayout {
    int32_t Width = 0;
    int32_t Height = 0;         // rows, always positive
    bool TopDown = false;       // a negative biHeight: the first row is the top one
    uint16_t BitCount = 0;
    uint32_t Compression = BI_RGB;
    size_t Stride = 0;          // bytes per row, padded to four bytes
    size_t BitsSize = 0;        // Stride * Height
    uint32_t ColorCount = 0;    // entries of the colour table
    const RGBQUAD *Colors = nullptr;
    uint32_t Masks[3] = {0, 0, 0};  // red, green, blue of a 16- or 32-bit picture

    // Raises EToolError for a header that no writer here can take.
    static TDibLayout Of(const BITMAPINFO &Info);
};
