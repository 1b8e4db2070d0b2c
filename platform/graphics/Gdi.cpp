#include "platform/graphics/Gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/graphics/BitField.h"
#include "platform/graphics/DeviceContext.h"

struct TPaletteObject {
    std::vector<PALETTEENTRY> Entries;
};

namespace {

// Every palette object alive; DeleteObject refuses what is not in it, so a
// stale or foreign handle is a failed call and not a double free. Never
// destroyed: a graphic that outlives static destruction still frees its own.
std::unordered_set<TPaletteObject *> &LivePalettes()
{
    static auto *live = new std::unordered_set<TPaletteObject *>;
    return *live;
}

bool IsLivePalette(HPALETTE Palette)
{
    return Palette != nullptr && LivePalettes().count(Palette) != 0;
}

HPALETTE NewPalette(std::vector<PALETTEENTRY> Entries)
{
    auto *p = new TPaletteObject{std::move(Entries)};
    LivePalettes().insert(p);
    return p;
}

uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Load16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A DIB as StretchDIBits reads it, checked once per call.
struct TDibSource {
    const uint8_t *Bits = nullptr;
    int64_t Stride = 0;
    int32_t Width = 0;
    int32_t Height = 0;   // rows, whatever the orientation
    bool TopDown = false;
    int BitCount = 0;
    bool Masked = false;   // 16 and 32 bits through bit fields
    TBitField Red, Green, Blue, Alpha;
    uint32_t Colors[256] = {};
    uint32_t ColorCount = 0;

    const uint8_t *Row(int64_t Top) const
    {
        return Bits + (TopDown ? Top : Height - 1 - Top) * Stride;
    }
    bool CarriesAlpha() const { return Alpha.Mask != 0; }
};

bool DescribeDib(const BITMAPINFO *Info, const void *Bits, TDibSource &S)
{
    const BITMAPINFOHEADER &h = Info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<int32_t>::min())
        return false;
    S.Bits = static_cast<const uint8_t *>(Bits);
    S.Width = h.biWidth;
    S.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    S.TopDown = h.biHeight < 0;
    S.BitCount = h.biBitCount;
    const auto *tail = reinterpret_cast<const uint8_t *>(Info) + h.biSize;
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
        if (h.biCompression != BI_RGB)
            return false;
        break;
    case 16:
    case 32:
        if (h.biCompression == BI_BITFIELDS) {
            // A plain info header has the three masks behind it; the longer
            // headers carry them (and, from 56 bytes on, alpha) inside.
            const uint8_t *masks = h.biSize == sizeof(BITMAPINFOHEADER)
                                       ? tail
                                       : reinterpret_cast<const uint8_t *>(Info) + 40;
            S.Red = TBitField::FromMask(Load32(masks));
            S.Green = TBitField::FromMask(Load32(masks + 4));
            S.Blue = TBitField::FromMask(Load32(masks + 8));
            if (h.biSize >= 56)
                S.Alpha = TBitField::FromMask(Load32(masks + 12));
        } else if (h.biCompression == BI_RGB) {
            if (h.biBitCount == 16) {
                S.Red = TBitField::FromMask(0x7C00);
                S.Green = TBitField::FromMask(0x03E0);
                S.Blue = TBitField::FromMask(0x001F);
            } else {
                S.Red = TBitField::FromMask(0x00FF0000);
                S.Green = TBitField::FromMask(0x0000FF00);
                S.Blue = TBitField::FromMask(0x000000FF);
                S.Alpha = TBitField::FromMask(0xFF000000);
            }
        } else {
            return false;
        }
        S.Masked = true;
        break;
    default:
        return false;
    }
    S.Stride = (static_cast<int64_t>(S.Width) * S.BitCount + 31) / 32 * 4;
    if (S.BitCount <= 8) {
        uint32_t full = 1u << S.BitCount;
        S.ColorCount = h.biClrUsed == 0 ? full : std::min(h.biClrUsed, full);
        for (uint32_t i = 0; i < S.ColorCount; ++i) {
            const uint8_t *q = tail + 4 * i;
            S.Colors[i] = static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0];
        }
    }
    return true;
}

uint32_t Pixel24(const uint8_t *P)
{
    return static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[1]) << 8 | P[0];
}

// Four pixels from one 16-byte load and one shuffle; the load stays inside
// the row while six pixels remain.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) int64_t Row24Ssse3(const uint8_t *P, int64_t Count, uint32_t *Out)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int64_t i = 0;
    for (; i + 6 <= Count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(P + i * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + i), _mm_shuffle_epi8(v, spread));
    }
    return i;
}
#endif

void Row24(const uint8_t *P, int64_t Count, uint32_t *Out)
{
    int64_t i = 0;
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        i = Row24Ssse3(P, Count, Out);
#endif
    // Elsewhere four pixels are three words, unpacked without byte loads.
    for (; i + 4 <= Count; i += 4) {
        const uint8_t *q = P + i * 3;
        uint32_t a = Load32(q), b = Load32(q + 4), c = Load32(q + 8);
        Out[i] = a & 0xFFFFFF;
        Out[i + 1] = a >> 24 | (b & 0xFFFF) << 8;
        Out[i + 2] = b >> 16 | (c & 0xFF) << 16;
        Out[i + 3] = c >> 8;
    }
    for (; i < Count; ++i)
        Out[i] = Pixel24(P + i * 3);
}

// Source pixels X0 .. X0+Count-1 of one row as 0xAARRGGBB. Formats without
// alpha leave the top byte 0; the caller looks at it only for those with it.
void ConvertRow(const TDibSource &S, const uint8_t *Row, int64_t X0, int64_t Count, uint32_t *Out)
{
    switch (S.BitCount) {
    case 1:
        for (int64_t i = 0; i < Count; ++i) {
            int64_t x = X0 + i;
            uint32_t index = (Row[x >> 3] >> (7 - (x & 7))) & 1;
            Out[i] = index < S.ColorCount ? S.Colors[index] : 0;
        }
        break;
    case 4:
        for (int64_t i = 0; i < Count; ++i) {
            int64_t x = X0 + i;
            uint32_t index = (x & 1) ? Row[x >> 1] & 0x0F : Row[x >> 1] >> 4;
            Out[i] = index < S.ColorCount ? S.Colors[index] : 0;
        }
        break;
    case 8:
        for (int64_t i = 0; i < Count; ++i) {
            uint32_t index = Row[X0 + i];
            Out[i] = index < S.ColorCount ? S.Colors[index] : 0;
        }
        break;
    case 24:
        Row24(Row + X0 * 3, Count, Out);
        break;
    case 32:
        if (S.Red.Mask == 0x00FF0000 && S.Green.Mask == 0x0000FF00 && S.Blue.Mask == 0x000000FF &&
            (S.Alpha.Mask == 0xFF000000 || S.Alpha.Mask == 0)) {
            std::memcpy(Out, Row + X0 * 4, static_cast<size_t>(Count) * 4);
            break;
        }
        for (int64_t i = 0; i < Count; ++i) {
            uint32_t v = Load32(Row + (X0 + i) * 4);
            Out[i] = static_cast<uint32_t>(S.Alpha.Extract(v)) << 24 |
                     static_cast<uint32_t>(S.Red.Extract(v)) << 16 |
                     static_cast<uint32_t>(S.Green.Extract(v)) << 8 | S.Blue.Extract(v);
        }
        break;
    case 16:
        for (int64_t i = 0; i < Count; ++i) {
            uint32_t v = Load16(Row + (X0 + i) * 2);
            Out[i] = static_cast<uint32_t>(S.Alpha.Extract(v)) << 24 |
                     static_cast<uint32_t>(S.Red.Extract(v)) << 16 |
                     static_cast<uint32_t>(S.Green.Extract(v)) << 8 | S.Blue.Extract(v);
        }
        break;
    }
}

// Many writers leave the alpha of 32-bit pictures at 0 throughout; such a
// picture is opaque, as every viewer shows it.
bool UsesAlpha(const TDibSource &S, int64_t Top, int64_t Bottom, int64_t X0, int64_t X1)
{
    if (!S.CarriesAlpha())
        return false;
    for (int64_t y = Top; y <= Bottom; ++y) {
        const uint8_t *row = S.Row(y);
        for (int64_t x = X0; x <= X1; ++x) {
            uint32_t v = S.BitCount == 32 ? Load32(row + x * 4) : Load16(row + x * 2);
            if ((v & S.Alpha.Mask) != 0)
                return true;
        }
    }
    return false;
}

uint32_t Blend(uint32_t Source, uint32_t Dest)
{
    uint32_t a = Source >> 24;
    if (a == 255)
        return Source & 0xFFFFFF;
    if (a == 0)
        return Dest;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = (Source >> shift) & 0xFF, d = (Dest >> shift) & 0xFF;
        result |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return result;
}

// Nearest source index of destination cell I when N source cells are spread
// over M destination cells: the cell whose centre lies under I's centre.
int64_t Sample(int64_t I, int64_t N, int64_t M)
{
    // Both sides may be near 2^31, so the product needs more than 64 bits.
    return static_cast<int64_t>(static_cast<__int128>(2 * I + 1) * N / (2 * M));
}

int Lines(int64_t Count)
{
    return static_cast<int>(std::min<int64_t>(Count, std::numeric_limits<int>::max()));
}

// The source index of every visible destination cell along one axis, -1
// where the source rectangle reaches past the picture, and the range used.
struct TAxis {
    std::vector<int64_t> Index;
    int64_t Min = std::numeric_limits<int64_t>::max();
    int64_t Max = -1;
    int64_t operator[](size_t I) const { return Index[I]; }
};

TAxis SampleAxis(int64_t From, int64_t To, int64_t DestOrigin, int64_t DestExtent, int64_t SrcOrigin,
                 int64_t SrcExtent, bool Mirror, int64_t Limit)
{
    TAxis axis;
    axis.Index.resize(static_cast<size_t>(To - From));
    for (int64_t d = From; d < To; ++d) {
        int64_t j = Sample(d - DestOrigin, SrcExtent, DestExtent);
        int64_t src = SrcOrigin + (Mirror ? SrcExtent - 1 - j : j);
        bool inside = src >= 0 && src < Limit;
        axis.Index[static_cast<size_t>(d - From)] = inside ? src : -1;
        if (inside) {
            axis.Min = std::min(axis.Min, src);
            axis.Max = std::max(axis.Max, src);
        }
    }
    return axis;
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE *Palette)
{
    if (Palette == nullptr)
        return nullptr;
    std::vector<PALETTEENTRY> entries(Palette->palPalEntry, Palette->palPalEntry + Palette->palNumEntries);
    return NewPalette(std::move(entries));
}

HPALETTE CopyPalette(HPALETTE Palette)
{
    if (!IsLivePalette(Palette))
        return nullptr;
    return NewPalette(Palette->Entries);
}

bool DeleteObject(HGDIOBJ Object)
{
    auto *palette = static_cast<TPaletteObject *>(Object);
    if (!IsLivePalette(palette))
        return false;
    LivePalettes().erase(palette);
    delete palette;
    return true;
}

int LivePaletteCount()
{
    return static_cast<int>(LivePalettes().size());
}

uint32_t GetPaletteEntries(HPALETTE Palette, uint32_t Start, uint32_t Count, PALETTEENTRY *Entries)
{
    if (!IsLivePalette(Palette))
        return 0;
    auto size = static_cast<uint32_t>(Palette->Entries.size());
    if (Entries == nullptr)
        return size;
    if (Start >= size)
        return 0;
    uint32_t n = std::min(Count, size - Start);
    std::copy_n(Palette->Entries.begin() + Start, n, Entries);
    return n;
}

HPALETTE SelectPalette(HDC DC, HPALETTE Palette, bool ForceBackground)
{
    if (DC == nullptr || !IsLivePalette(Palette))
        return nullptr;
    HPALETTE previous = DC->Palette;
    DC->Palette = Palette;
    return previous;
}

uint32_t RealizePalette(HDC DC)
{
    // A true-colour raster maps every entry as it stands.
    if (DC == nullptr || !IsLivePalette(DC->Palette))
        return 0;
    return static_cast<uint32_t>(DC->Palette->Entries.size());
}

int SetStretchBltMode(HDC DC, int Mode)
{
    if (DC == nullptr || Mode < BLACKONWHITE || Mode > HALFTONE)
        return 0;
    int previous = DC->StretchMode;
    DC->StretchMode = Mode;
    return previous;
}

int StretchDIBits(HDC DC, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                  int SrcWidth, int SrcHeight, const void *Bits, const BITMAPINFO *BitmapInfo,
                  uint32_t Usage, uint32_t Rop)
{
    // Every raster operation draws as SRCCOPY: nothing here asks for others.
    TDibSource s;
    if (DC == nullptr || Bits == nullptr || BitmapInfo == nullptr || Usage != DIB_RGB_COLORS ||
        !DescribeDib(BitmapInfo, Bits, s))
        return 0;
    if (DestWidth == 0 || DestHeight == 0 || SrcWidth == 0 || SrcHeight == 0)
        return 0;

    const int64_t sw = std::abs(static_cast<int64_t>(SrcWidth));
    const int64_t sh = std::abs(static_cast<int64_t>(SrcHeight));
    const int64_t dw = std::abs(static_cast<int64_t>(DestWidth));
    const int64_t dh = std::abs(static_cast<int64_t>(DestHeight));
    const bool mirrorX = (DestWidth < 0) != (SrcWidth < 0);
    // A negative source height names a top-down picture's rows, not a mirror.
    const bool mirrorY = DestHeight < 0;
    const int64_t srcLeft = SrcWidth > 0 ? XSrc : static_cast<int64_t>(XSrc) + SrcWidth;
    // Bottom-up pictures count YSrc from their bottom row.
    const int64_t srcTop = s.TopDown ? YSrc : static_cast<int64_t>(s.Height) - YSrc - sh;
    const int64_t destLeft = DestWidth > 0 ? XDest : static_cast<int64_t>(XDest) + DestWidth;
    const int64_t destTop = DestHeight > 0 ? YDest : static_cast<int64_t>(YDest) + DestHeight;

    const int64_t x0 = std::max<int64_t>(destLeft, 0), x1 = std::min<int64_t>(destLeft + dw, DC->Width);
    const int64_t y0 = std::max<int64_t>(destTop, 0), y1 = std::min<int64_t>(destTop + dh, DC->Height);
    if (x0 >= x1 || y0 >= y1)
        return Lines(sh);

    // The source column and row of every visible destination cell, -1 where
    // the source rectangle reaches past the picture.
    const TAxis columns = SampleAxis(x0, x1, destLeft, dw, srcLeft, sw, mirrorX, s.Width);
    const TAxis rows = SampleAxis(y0, y1, destTop, dh, srcTop, sh, mirrorY, s.Height);
    if (columns.Max < 0 || rows.Max < 0)
        return Lines(sh);

    const bool alpha = UsesAlpha(s, rows.Min, rows.Max, columns.Min, columns.Max);
    const bool identity = sw == dw && !mirrorX;
    const int64_t span = columns.Max - columns.Min + 1;
    // Shrinking a wide picture samples few of its columns: convert just those.
    const bool sparse = !identity && span > 2 * (x1 - x0);
    std::vector<uint32_t> converted(static_cast<size_t>(sparse ? 1 : span));
    int64_t convertedRow = -1;
    for (int64_t y = y0; y < y1; ++y) {
        int64_t sy = rows[static_cast<size_t>(y - y0)];
        if (sy < 0)
            continue;
        uint32_t *dest = DC->Pixels.data() + y * DC->Width;
        if (identity) {
            // Columns map one to one: convert straight into the raster.
            int64_t first = std::max(x0, columns.Min - srcLeft + destLeft);
            int64_t count = std::min(x1, columns.Max - srcLeft + destLeft + 1) - first;
            if (count <= 0)
                continue;
            int64_t sx = srcLeft + (first - destLeft);
            if (!alpha) {
                ConvertRow(s, s.Row(sy), sx, count, dest + first);
                if (s.CarriesAlpha())
                    for (int64_t i = 0; i < count; ++i)
                        dest[first + i] &= 0xFFFFFF;
            } else {
                ConvertRow(s, s.Row(sy), sx, count, converted.data());
                for (int64_t i = 0; i < count; ++i)
                    dest[first + i] = Blend(converted[static_cast<size_t>(i)], dest[first + i]);
            }
            continue;
        }
        if (sparse) {
            const uint8_t *row = s.Row(sy);
            for (int64_t x = x0; x < x1; ++x) {
                int64_t sx = columns[static_cast<size_t>(x - x0)];
                if (sx < 0)
                    continue;
                uint32_t pixel;
                ConvertRow(s, row, sx, 1, &pixel);
                dest[x] = alpha ? Blend(pixel, dest[x]) : pixel & 0xFFFFFF;
            }
            continue;
        }
        if (sy != convertedRow) {
            ConvertRow(s, s.Row(sy), columns.Min, span, converted.data());
            convertedRow = sy;
        }
        for (int64_t x = x0; x < x1; ++x) {
            int64_t sx = columns[static_cast<size_t>(x - x0)];
            if (sx < 0)
                continue;
            uint32_t pixel = converted[static_cast<size_t>(sx - columns.Min)];
            dest[x] = alpha ? Blend(pixel, dest[x]) : pixel & 0xFFFFFF;
        }
    }
    return Lines(sh);
}
