#include "platform/graphics/Gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/graphics/BitField.h"
#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/DeviceContext.h"
#include "platform/graphics/LittleEndian.h"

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

// A DIB as StretchDIBits reads it, checked once per call.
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

    const uint8_t *Row(int64_t Top) const
    {
        return Bits + (TopDown ? Top : Height - 1 - Top) * Stride;
    }
    bool CarriesAlpha() const { return Alpha.Mask != 0; }
};

bool DescribeDib(const BITMAPINFO *Info, const void *Bits, TDibSource &S)
{
    // The caller vouches for both blocks.
    const std::optional<TDIBLayout> layout = MeasureDIB(Info, SIZE_MAX, SIZE_MAX);
    if (!layout)
        return false;
    S.Bits = static_cast<const uint8_t *>(Bits);
    S.Stride = static_cast<int64_t>(layout->Stride);
    S.Width = layout->Width;
    S.Height = static_cast<int32_t>(layout->Rows);
    S.TopDown = layout->TopDown;
    S.BitCount = layout->BitCount;
    S.Red = TBitField::FromMask(layout->Masks[0]);
    S.Green = TBitField::FromMask(layout->Masks[1]);
    S.Blue = TBitField::FromMask(layout->Masks[2]);
    S.Alpha = TBitField::FromMask(layout->Masks[3]);
    S.ColorCount = layout->ColorCount;
    const RGBQUAD *colors = layout->Colors(Info);
    for (uint32_t i = 0; i < S.ColorCount; ++i)
        S.Colors[i] = static_cast<uint32_t>(colors[i].rgbRed) << 16 | static_cast<uint32_t>(colors[i].rgbGreen) << 8 |
                      colors[i].rgbBlue;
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
        uint32_t a = Get32(q), b = Get32(q + 4), c = Get32(q + 8);
        Out[i] = a & 0xFFFFFF;
        Out[i + 1] = a >> 24 | (b & 0xFFFF) << 8;
        Out[i + 2] = b >> 16 | (c & 0xFF) << 16;
        Out[i + 3] = c >> 8;
    }
    for (; i < Count; ++i)
        Out[i] = Pixel24(P + i * 3);
}

// Pixels of Bytes bytes through the source's bit fields.
template <int Bytes>
void ConvertMasked(const TDibSource &S, const uint8_t *Row, int64_t X0, int64_t Count, uint32_t *Out)
{
    for (int64_t i = 0; i < Count; ++i) {
        const uint8_t *p = Row + (X0 + i) * Bytes;
        const uint32_t v = Bytes == 4 ? Get32(p) : Get16(p);
        Out[i] = static_cast<uint32_t>(S.Alpha.Extract(v)) << 24 | static_cast<uint32_t>(S.Red.Extract(v)) << 16 |
                 static_cast<uint32_t>(S.Green.Extract(v)) << 8 | S.Blue.Extract(v);
    }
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
        ConvertMasked<4>(S, Row, X0, Count, Out);
        break;
    case 16:
        ConvertMasked<2>(S, Row, X0, Count, Out);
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
            uint32_t v = S.BitCount == 32 ? Get32(row + x * 4) : Get16(row + x * 2);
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
// over M destination cells: the cell whose centre lies under I's centre,
// (2I + 1) x N / 2M. Split at the multiples of 2M, no product leaves 64 bits
// for 0 <= I < M <= 2^31 (both sides are int extents), and no 128-bit type is
// needed.
int64_t Sample(int64_t I, int64_t N, int64_t M)
{
    const auto cell = static_cast<uint64_t>(2 * I + 1), cells = static_cast<uint64_t>(2 * M);
    const uint64_t whole = static_cast<uint64_t>(N) / cells, rest = static_cast<uint64_t>(N) % cells;
    return static_cast<int64_t>(cell * whole + cell * rest / cells);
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

// Where the source rectangle lands on the raster: both rectangles with
// positive extents, which axes are mirrored, and the visible destination
// cells X0 .. X1-1, Y0 .. Y1-1.
struct TPlacement {
    int64_t SrcLeft = 0, SrcTop = 0, SrcWidth = 0, SrcHeight = 0;
    int64_t DestLeft = 0, DestTop = 0, DestWidth = 0, DestHeight = 0;
    bool MirrorX = false, MirrorY = false;
    int64_t X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
};

TPlacement Place(const TDibSource &S, const TDeviceContext &DC, int XDest, int YDest, int DestWidth,
                 int DestHeight, int XSrc, int YSrc, int SrcWidth, int SrcHeight)
{
    TPlacement p;
    p.SrcWidth = std::abs(static_cast<int64_t>(SrcWidth));
    p.SrcHeight = std::abs(static_cast<int64_t>(SrcHeight));
    p.DestWidth = std::abs(static_cast<int64_t>(DestWidth));
    p.DestHeight = std::abs(static_cast<int64_t>(DestHeight));
    p.MirrorX = (DestWidth < 0) != (SrcWidth < 0);
    // A negative source height names a top-down picture's rows, not a mirror.
    p.MirrorY = DestHeight < 0;
    p.SrcLeft = SrcWidth > 0 ? XSrc : static_cast<int64_t>(XSrc) + SrcWidth;
    // Bottom-up pictures count YSrc from their bottom row.
    p.SrcTop = S.TopDown ? YSrc : static_cast<int64_t>(S.Height) - YSrc - p.SrcHeight;
    p.DestLeft = DestWidth > 0 ? XDest : static_cast<int64_t>(XDest) + DestWidth;
    p.DestTop = DestHeight > 0 ? YDest : static_cast<int64_t>(YDest) + DestHeight;
    p.X0 = std::max<int64_t>(p.DestLeft, 0);
    p.X1 = std::min<int64_t>(p.DestLeft + p.DestWidth, DC.Width);
    p.Y0 = std::max<int64_t>(p.DestTop, 0);
    p.Y1 = std::min<int64_t>(p.DestTop + p.DestHeight, DC.Height);
    return p;
}

// One destination row of visible cells, from source row Sy.
struct TRowDraw {
    const TDibSource &Source;
    const TPlacement &Place;
    const TAxis &Columns;
    bool Alpha;                       // blend, rather than copy
    std::vector<uint32_t> &Converted; // room for one row's used span

    uint32_t Put(uint32_t Pixel, uint32_t Dest) const { return Alpha ? Blend(Pixel, Dest) : Pixel & 0xFFFFFF; }

    // Columns map one to one: convert straight into the raster.
    void OneToOne(int64_t Sy, uint32_t *Dest) const
    {
        const TPlacement &p = Place;
        const int64_t first = std::max(p.X0, Columns.Min - p.SrcLeft + p.DestLeft);
        const int64_t count = std::min(p.X1, Columns.Max - p.SrcLeft + p.DestLeft + 1) - first;
        if (count <= 0)
            return;
        const int64_t sx = p.SrcLeft + (first - p.DestLeft);
        if (!Alpha) {
            ConvertRow(Source, Source.Row(Sy), sx, count, Dest + first);
            if (Source.CarriesAlpha())
                for (int64_t i = 0; i < count; ++i)
                    Dest[first + i] &= 0xFFFFFF;
            return;
        }
        ConvertRow(Source, Source.Row(Sy), sx, count, Converted.data());
        for (int64_t i = 0; i < count; ++i)
            Dest[first + i] = Blend(Converted[static_cast<size_t>(i)], Dest[first + i]);
    }

    // Shrinking a wide picture samples few of its columns: convert just those.
    void Sparse(int64_t Sy, uint32_t *Dest) const
    {
        const uint8_t *row = Source.Row(Sy);
        for (int64_t x = Place.X0; x < Place.X1; ++x) {
            const int64_t sx = Columns[static_cast<size_t>(x - Place.X0)];
            if (sx < 0)
                continue;
            uint32_t pixel = 0;
            ConvertRow(Source, row, sx, 1, &pixel);
            Dest[x] = Put(pixel, Dest[x]);
        }
    }

    // Otherwise the used span of the row is converted once (consecutive
    // destination rows often sample the same source row) and sampled.
    void Sampled(int64_t Sy, int64_t &ConvertedRow, uint32_t *Dest) const
    {
        if (Sy != ConvertedRow) {
            ConvertRow(Source, Source.Row(Sy), Columns.Min, Columns.Max - Columns.Min + 1, Converted.data());
            ConvertedRow = Sy;
        }
        for (int64_t x = Place.X0; x < Place.X1; ++x) {
            const int64_t sx = Columns[static_cast<size_t>(x - Place.X0)];
            if (sx >= 0)
                Dest[x] = Put(Converted[static_cast<size_t>(sx - Columns.Min)], Dest[x]);
        }
    }
};

// Samples the source under every visible destination cell and draws it.
void DrawPlaced(const TDibSource &S, const TPlacement &P, TDeviceContext &DC)
{
    // The source column and row of every visible destination cell, -1 where
    // the source rectangle reaches past the picture.
    const TAxis columns = SampleAxis(P.X0, P.X1, P.DestLeft, P.DestWidth, P.SrcLeft, P.SrcWidth, P.MirrorX, S.Width);
    const TAxis rows = SampleAxis(P.Y0, P.Y1, P.DestTop, P.DestHeight, P.SrcTop, P.SrcHeight, P.MirrorY, S.Height);
    if (columns.Max < 0 || rows.Max < 0)
        return;

    const bool identity = P.SrcWidth == P.DestWidth && !P.MirrorX;
    const int64_t span = columns.Max - columns.Min + 1;
    const bool sparse = !identity && span > 2 * (P.X1 - P.X0);
    std::vector<uint32_t> converted(static_cast<size_t>(sparse ? 1 : span));
    const TRowDraw draw{S, P, columns, UsesAlpha(S, rows.Min, rows.Max, columns.Min, columns.Max), converted};
    int64_t convertedRow = -1;
    for (int64_t y = P.Y0; y < P.Y1; ++y) {
        const int64_t sy = rows[static_cast<size_t>(y - P.Y0)];
        if (sy < 0)
            continue;
        uint32_t *dest = DC.Pixels.data() + y * DC.Width;
        if (identity)
            draw.OneToOne(sy, dest);
        else if (sparse)
            draw.Sparse(sy, dest);
        else
            draw.Sampled(sy, convertedRow, dest);
    }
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
    const TPlacement place = Place(s, *DC, XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth, SrcHeight);
    if (place.X0 < place.X1 && place.Y0 < place.Y1)
        DrawPlaced(s, place, *DC);
    return Lines(place.SrcHeight);
}
