// The Windows graphics functions the framework is built on, over device
// contexts that draw into a 32-bit raster.
#pragma once

#include <cstdint>

#include <dib.h>

#include "platform/graphics/Rect.h"

#pragma pack(push, 1)
struct PALETTEENTRY {
    uint8_t peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
    uint16_t palVersion;
    uint16_t palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
#pragma pack(pop)

struct TPaletteObject;
using HPALETTE = TPaletteObject *;
struct TDeviceContext;
using HDC = TDeviceContext *;
using HGDIOBJ = void *;

inline constexpr uint32_t DIB_RGB_COLORS = 0;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;

// Palettes. Every palette object counts until DeleteObject frees it.
HPALETTE CreatePalette(const LOGPALETTE *Palette);
HPALETTE CopyPalette(HPALETTE Palette);
bool DeleteObject(HGDIOBJ Object);
int LivePaletteCount();
uint32_t GetPaletteEntries(HPALETTE Palette, uint32_t Start, uint32_t Count, PALETTEENTRY *Entries);

HPALETTE SelectPalette(HDC DC, HPALETTE Palette, bool ForceBackground);
uint32_t RealizePalette(HDC DC);
int SetStretchBltMode(HDC DC, int Mode);

// Draws the DIB onto the device context's raster. Returns the number of
// source lines drawn, 0 on failure. The caller vouches that Bits holds the
// rows BitmapInfo describes.
// Nearest neighbour by cell centres, whatever the stretching mode; every
// raster operation draws as SRCCOPY. A negative source height names the rows
// of a top-down picture (no mirror); negative destination sizes mirror.
// Pictures with alpha (32-bit, or bit fields with an alpha mask) are blended
// over the raster, unless their alpha is 0 throughout. RLE is not drawn.
int StretchDIBits(HDC DC, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                  int SrcWidth, int SrcHeight, const void *Bits, const BITMAPINFO *BitmapInfo,
                  uint32_t Usage, uint32_t Rop);
