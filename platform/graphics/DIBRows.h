// A DIB's rows as 32-bit pixels: the source that StretchDIBits and the
// picture view read, checked once and converted a run at a time.
#pragma once

#include <cstdint>

#include <dib.h>

#include "platform/graphics/BitField.h"

struct TDibSource {
    const uint8_t *Bits = nullptr;
    int64_t Stride = 0;
    int32_t Width = 0;
    int32_t Height = 0;   // rows, whatever the orientation
    bool TopDown = false;
    int BitCount = 0;
    TBitField Red, Green, Blue, Alpha;   // 16 and 32 bits
    uint32_t Colors[256] = {};
    uint32_t ColorCount = 0;

    // Row Top counted from the picture's top, whatever the orientation.
    const uint8_t *Row(int64_t Top) const
    {
        return Bits + (TopDown ? Top : Height - 1 - Top) * Stride;
    }
    bool CarriesAlpha() const { return Alpha.Mask != 0; }
};

// False for what is not a DIB this program reads rows of; the caller vouches
// that Bits holds the rows Info describes.
bool DescribeDib(const BITMAPINFO *Info, const void *Bits, TDibSource &S);
// Source pixels X0 .. X0+Count-1 of one row as 0xAARRGGBB. Formats without
// alpha leave the top byte 0; the caller looks at it only for those with it.
void ConvertRow(const TDibSource &S, const uint8_t *Row, int64_t X0, int64_t Count, uint32_t *Out);
// Whether any pixel of rows Top..Bottom, columns X0..X1 has alpha above 0.
// Many writers leave the alpha of 32-bit pictures at 0 throughout; such a
// picture is opaque, as every viewer shows it.
bool UsesAlpha(const TDibSource &S, int64_t Top, int64_t Bottom, int64_t X0, int64_t X1);
// Source (0xAARRGGBB, straight alpha) over Dest (0x00RRGGBB).
uint32_t Blend(uint32_t Source, uint32_t Dest);
