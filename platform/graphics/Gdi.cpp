#include "platform/graphics/Gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/DIBRows.h"
#include "platform/graphics/DeviceContext.h"
#include "platform/graphics/LittleEndian.h"
#include "platform/graphics/RowBands.h"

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
    const bool alpha = UsesAlpha(S, rows.Min, rows.Max, columns.Min, columns.Max);
    // Each band of destination rows has its own converted row; beyond four
    // bands a copy only waits for memory.
    ForRowBands(P.Y1 - P.Y0, BandThreads((P.X1 - P.X0) * (P.Y1 - P.Y0), 4), [&](int64_t First, int64_t Last) {
        std::vector<uint32_t> converted(static_cast<size_t>(sparse ? 1 : span));
        const TRowDraw draw{S, P, columns, alpha, converted};
        int64_t convertedRow = -1;
        for (int64_t y = P.Y0 + First; y < P.Y0 + Last; ++y) {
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
    });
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
