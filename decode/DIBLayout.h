// How a plug-in's device-independent bitmap is counted: the bitmap
// information as its header (40 bytes, with the bit-field masks behind it when
// there are any) and 4 bytes per colour, the pixels as whole 4-byte units per
// row. The blocks come from outside, so the count is only given when the
// blocks really hold what it describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <dib.h>

struct TDIBLayout {
    int32_t Width = 0;
    int32_t Height = 0;       // with its sign: negative for top row first
    uint16_t BitCount = 0;
    int32_t ColorCount = 0;
    int32_t InfoSize = 0;     // header, masks and 4 x ColorCount
    int32_t PixelSize = 0;    // row bytes x |Height|
};

// None when the header is shorter than 40 bytes, the size is 0 or does not
// fit 32 bits, the format is one the blocks cannot be bounded for, or either
// block is smaller than what the header makes of it.
std::optional<TDIBLayout> MeasureDIB(const BITMAPINFO *Info, size_t InfoBlockSize, size_t BitsBlockSize,
                                     const void *Bits);
