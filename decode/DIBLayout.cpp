#include "decode/DIBLayout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr int64_t HeaderSize = 40;
constexpr int64_t BitFieldMasksSize = 12;

bool IsKnownBitCount(uint16_t BitCount)
{
    switch (BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

} // namespace

std::optional<TDIBLayout> MeasureDIB(const BITMAPINFO *Info, size_t InfoBlockSize, size_t BitsBlockSize,
                                     const void *Bits)
{
    if (Info == nullptr || Bits == nullptr || InfoBlockSize < HeaderSize)
        return std::nullopt;
    const BITMAPINFOHEADER &h = Info->bmiHeader;
    if (h.biSize < HeaderSize || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<int32_t>::min() || !IsKnownBitCount(h.biBitCount))
        return std::nullopt;
    // Run-length or embedded data has no row layout to bound the pixel block by.
    const bool bitFields = h.biCompression == BI_BITFIELDS;
    if (h.biCompression != BI_RGB && !(bitFields && (h.biBitCount == 16 || h.biBitCount == 32)))
        return std::nullopt;

    TDIBLayout d;
    d.Width = h.biWidth;
    d.Height = h.biHeight;
    d.BitCount = h.biBitCount;

    // Masks behind a 40-byte header; a longer header holds them itself, from
    // byte 40 on.
    const int64_t masks = bitFields && h.biSize == HeaderSize ? BitFieldMasksSize : 0;
    if (bitFields && h.biSize > HeaderSize && h.biSize < HeaderSize + BitFieldMasksSize)
        return std::nullopt;

    int64_t colors = h.biClrUsed;
    if (colors == 0 && h.biBitCount <= 8)
        colors = int64_t{1} << h.biBitCount;
    // The colour table follows the whole header, so that the BMP file made of
    // the block finds it where a reader looks for it.
    const int64_t infoSize = int64_t{h.biSize} + masks + 4 * colors;
    if (infoSize > static_cast<int64_t>(std::min<size_t>(InfoBlockSize, std::numeric_limits<int32_t>::max())))
        return std::nullopt;

    const int64_t rowSize = (int64_t{h.biWidth} * h.biBitCount + 31) / 32 * 4;
    // Both factors below 2^31 keep the product inside 64 bits.
    if (rowSize > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    const int64_t pixelSize = rowSize * std::llabs(int64_t{h.biHeight});
    if (pixelSize > std::numeric_limits<int32_t>::max() ||
        static_cast<uint64_t>(pixelSize) > BitsBlockSize)
        return std::nullopt;
    // The BMP file that holds both must give its size in 32 bits.
    if (14 + infoSize + pixelSize > std::numeric_limits<uint32_t>::max())
        return std::nullopt;

    d.ColorCount = static_cast<int32_t>(colors);
    d.InfoSize = static_cast<int32_t>(infoSize);
    d.PixelSize = static_cast<int32_t>(pixelSize);
    return d;
}
