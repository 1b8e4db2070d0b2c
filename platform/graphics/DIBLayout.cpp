#include "platform/graphics/DIBLayout.h"

#include <limits>

namespace {

constexpr uint32_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr uint32_t MasksSize = 12;
// Headers from 56 bytes on (BITMAPV3INFOHEADER and later) carry an alpha mask.
constexpr uint32_t AlphaHeaderSize = 56;

bool KnownFormat(uint16_t BitCount, uint32_t Compression)
{
    switch (BitCount) {
    case 1: case 4: case 8: case 24: return Compression == BI_RGB;
    case 16: case 32: return Compression == BI_RGB || Compression == BI_BITFIELDS;
    default: return false;
    }
}

// Where the masks are and what they say; false when the header ends inside
// them. A 40-byte header has them behind it; a longer one holds them from
// byte 40 on.
bool ReadMasks(const BITMAPINFO *Info, TDIBLayout &D)
{
    const uint32_t size = Info->bmiHeader.biSize;
    const auto *base = reinterpret_cast<const uint8_t *>(Info);
    if (D.Compression != BI_BITFIELDS) {
        if (D.BitCount == 16) {
            D.Masks[0] = 0x7C00, D.Masks[1] = 0x03E0, D.Masks[2] = 0x001F;
        } else if (D.BitCount == 32) {
            D.Masks[0] = 0x00FF0000, D.Masks[1] = 0x0000FF00, D.Masks[2] = 0x000000FF;
            D.Masks[3] = 0xFF000000;
        }
        D.TableOffset = size;
        return true;
    }
    if (size > InfoHeaderSize && size < InfoHeaderSize + MasksSize)
        return false;
    for (int i = 0; i < 3; ++i)
        D.Masks[i] = Get32(base + InfoHeaderSize + 4 * i);
    if (size >= AlphaHeaderSize)
        D.Masks[3] = Get32(base + InfoHeaderSize + MasksSize);
    D.TableOffset = size == InfoHeaderSize ? size + MasksSize : size;
    return true;
}

} // namespace

std::optional<TDIBLayout> MeasureDIB(const BITMAPINFO *Info, size_t InfoBytes, size_t PixelBytes)
{
    if (Info == nullptr || InfoBytes < InfoHeaderSize)
        return std::nullopt;
    const BITMAPINFOHEADER &h = Info->bmiHeader;
    if (h.biSize < InfoHeaderSize || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<int32_t>::min() || !KnownFormat(h.biBitCount, h.biCompression))
        return std::nullopt;

    TDIBLayout d;
    d.Width = h.biWidth;
    d.Height = h.biHeight;
    d.TopDown = h.biHeight < 0;
    d.Rows = static_cast<uint32_t>(d.TopDown ? -int64_t{h.biHeight} : h.biHeight);
    d.BitCount = h.biBitCount;
    d.Compression = h.biCompression;

    // The masks are read only once the block is known to hold them.
    const uint64_t masksEnd = h.biCompression == BI_BITFIELDS ? uint64_t{InfoHeaderSize} + MasksSize : 0;
    if (h.biSize > InfoBytes || masksEnd > InfoBytes || !ReadMasks(Info, d))
        return std::nullopt;
    d.TableEntries = DIBTableEntries(h.biBitCount, h.biClrUsed);
    d.ColorCount = DIBColorCount(h.biBitCount, d.TableEntries);
    d.InfoSize = uint64_t{d.TableOffset} + 4 * uint64_t{d.TableEntries};

    // Below 2^34 bytes a row and 2^31 rows: the product stays inside 64 bits.
    d.Stride = DIBRowBytes(static_cast<uint32_t>(d.Width), d.BitCount);
    d.PixelSize = d.Stride * d.Rows;
    if (d.InfoSize > MaxDIBBlock || d.PixelSize > MaxDIBBlock || !BmpFileHeader(d.InfoSize, d.PixelSize))
        return std::nullopt;
    if (d.InfoSize > InfoBytes || d.PixelSize > PixelBytes)
        return std::nullopt;
    return d;
}
