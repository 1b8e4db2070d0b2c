/*
 * Checks a bitmap header and derives from it the row size, the total size, the colour masks and
 * the colour table. A header that fails a check raises, so the size arithmetic works on a positive
 * width and a known bit count. Colors points into the Info passed in, which must therefore outlive
 * the layout.
 */
#include "tools/DibLayout.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/rtl/Text.h"
#include "tools/ToolError.h"

namespace {

constexpr uint32_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr uint32_t LargestInfoHeader = 124;  // BITMAPV5HEADER

// False on overflow; Result then holds the wrapped product and must not be used.
bool CheckedMultiply(size_t A, size_t B, size_t &Result)
{
    return !__builtin_mul_overflow(A, B, &Result);
}

} // namespace

TDibLayout TDibLayout::Of(const BITMAPINFO &Info)
{
    const BITMAPINFOHEADER &h = Info.bmiHeader;
    if (h.biSize < InfoHeaderSize || h.biSize > LargestInfoHeader)
        throw EToolError(Format("Unsupported bitmap header of %u bytes", h.biSize));
    // The smallest int32 has no positive counterpart, so negating it for a top-down bitmap would
    // overflow.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min())
        throw EToolError(Format("Invalid bitmap size %d x %d", h.biWidth, h.biHeight));

    TDibLayout d;
    d.Width = h.biWidth;
    d.TopDown = h.biHeight < 0;
    d.Height = d.TopDown ? -h.biHeight : h.biHeight;
    d.BitCount = h.biBitCount;
    d.Compression = h.biCompression;

    switch (d.BitCount) {
    case 1: case 4: case 8: case 24:
        if (d.Compression != BI_RGB)
            throw EToolError(Format("Unsupported compression %u of a %u-bit bitmap", d.Compression, d.BitCount));
        break;
    case 16: case 32:
        if (d.Compression != BI_RGB && d.Compression != BI_BITFIELDS)
            throw EToolError(Format("Unsupported compression %u of a %u-bit bitmap", d.Compression, d.BitCount));
        break;
    default:
        throw EToolError(Format("Unsupported bit count %u", d.BitCount));
    }

    // Rows are padded to 32 bits: 5 pixels of 24 bits make 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes. The tests run left to right, and each product is checked before the next one uses
    // it.
    size_t bitsPerRow = 0;
    if (!CheckedMultiply(static_cast<size_t>(d.Width), d.BitCount, bitsPerRow) ||
        bitsPerRow > std::numeric_limits<size_t>::max() - 31 ||
        !CheckedMultiply((bitsPerRow + 31) / 32, 4, d.Stride) ||
        !CheckedMultiply(d.Stride, static_cast<size_t>(d.Height), d.BitsSize))
        throw EToolError(Format("Invalid bitmap size %d x %d", h.biWidth, h.biHeight));

    const auto *base = reinterpret_cast<const uint8_t *>(&Info);
    // The masks follow a 40-byte header and are part of every larger one.
    if (d.Compression == BI_BITFIELDS) {
        std::memcpy(d.Masks, base + InfoHeaderSize, sizeof(d.Masks));
    } else if (d.BitCount == 16) {
        // A 16-bit BI_RGB pixel has five bits per colour, red highest, and its top bit unused.
        d.Masks[0] = 0x7C00, d.Masks[1] = 0x03E0, d.Masks[2] = 0x001F;
    } else if (d.BitCount == 32) {
        d.Masks[0] = 0x00FF0000, d.Masks[1] = 0x0000FF00, d.Masks[2] = 0x000000FF;
    }
    if (d.BitCount <= 8) {
        uint32_t full = 1u << d.BitCount;
        // At 8 bits full is 256: a biClrUsed of 0 or 300 gives 256, and 16 gives 16.
        d.ColorCount = (h.biClrUsed == 0 || h.biClrUsed > full) ? full : h.biClrUsed;
        uint32_t tableOffset = h.biSize + (d.Compression == BI_BITFIELDS && h.biSize == InfoHeaderSize ? 12 : 0);
        d.Colors = reinterpret_cast<const RGBQUAD *>(base + tableOffset);
    }
    return d;
}
