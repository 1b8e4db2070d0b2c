// The one owner of a device-independent bitmap's layout: where its masks and
// colour table lie, how many bytes its information and its pixels take, and
// the BMP file header that puts the two in a file. The row size itself is
// DIBRowBytes in sdk/dib.h, which the plug-ins share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <dib.h>

#include "platform/graphics/LittleEndian.h"

struct TDIBLayout {
    int32_t Width = 0;
    int32_t Height = 0;          // as stated: negative when the top row comes first
    uint32_t Rows = 0;           // |Height|
    bool TopDown = false;
    uint16_t BitCount = 0;
    uint32_t Compression = BI_RGB;
    // Red, green, blue and alpha of a 16- or 32-bit picture: from the header
    // with BI_BITFIELDS, else the defaults (5-5-5, or 8-8-8 with alpha on top).
    uint32_t Masks[4] = {};
    // The colour table follows the whole header, and the three masks where a
    // 40-byte header has them behind it.
    uint32_t TableOffset = 0;
    uint32_t TableEntries = 0;   // as stated: biClrUsed, a full table when 0 at 8 bits or fewer
    uint32_t ColorCount = 0;     // the entries a pixel can name: at most 2^BitCount, 0 above 8 bits
    uint64_t InfoSize = 0;       // TableOffset + 4 x TableEntries
    uint64_t Stride = 0;         // DIBRowBytes
    uint64_t PixelSize = 0;      // Stride x Rows

    const RGBQUAD *Colors(const BITMAPINFO *Info) const
    {
        return reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const uint8_t *>(Info) + TableOffset);
    }
};

// The entries a colour table holds as stated: biClrUsed, or a full table
// when that is 0 at 8 bits or fewer.
inline uint32_t DIBTableEntries(uint16_t BitCount, uint32_t ClrUsed)
{
    return ClrUsed == 0 && BitCount <= 8 ? uint32_t{1} << BitCount : ClrUsed;
}

// Of a table's entries, those a pixel can name: a longer table is cut to
// 2^BitCount, and above 8 bits no pixel is an index.
inline uint32_t DIBColorCount(uint16_t BitCount, uint64_t TableEntries)
{
    if (BitCount > 8)
        return 0;
    const uint32_t full = uint32_t{1} << BitCount;
    return TableEntries < full ? static_cast<uint32_t>(TableEntries) : full;
}

// Every size given here fits in Windows' own fields: the information and the
// pixels each in a signed 32-bit count, their BMP file in 32 bits.
inline constexpr uint64_t MaxDIBBlock = 0x7FFFFFFF;

// The layout of the DIB at Info, or none when it is not one this program
// reads rows of: a header shorter than 40 bytes, a size that is no picture,
// a depth other than 1, 4, 8, 24 (BI_RGB) or 16, 32 (BI_RGB, BI_BITFIELDS),
// bit fields in a header that ends inside its masks, sizes past
// MaxDIBBlock, or information or pixels beyond the InfoBytes and PixelBytes
// that are really there. A caller that vouches for its blocks passes
// SIZE_MAX.
std::optional<TDIBLayout> MeasureDIB(const BITMAPINFO *Info, size_t InfoBytes, size_t PixelBytes);

inline constexpr uint32_t BmpFileHeaderSize = sizeof(BITMAPFILEHEADER);
using TBmpFileHeader = std::array<uint8_t, BmpFileHeaderSize>;

// The file header, little-endian, of a BMP file that holds InfoSize bytes of
// bitmap information (header, masks, colour table) and then PixelSize bytes
// of pixels; none when the file's size does not fit its 32 bits.
inline std::optional<TBmpFileHeader> BmpFileHeader(uint64_t InfoSize, uint64_t PixelSize)
{
    const uint64_t limit = UINT32_MAX;
    if (InfoSize > limit - BmpFileHeaderSize || PixelSize > limit - BmpFileHeaderSize - InfoSize)
        return std::nullopt;
    const uint64_t offBits = BmpFileHeaderSize + InfoSize;
    const uint64_t fileSize = offBits + PixelSize;
    TBmpFileHeader h{'B', 'M'};   // the reserved words stay 0
    Put32(h.data() + offsetof(BITMAPFILEHEADER, bfSize), static_cast<uint32_t>(fileSize));
    Put32(h.data() + offsetof(BITMAPFILEHEADER, bfOffBits), static_cast<uint32_t>(offBits));
    return h;
}
