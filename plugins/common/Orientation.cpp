#include "Orientation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ParallelRows.h"

namespace {

// A quarter turn copies tiles of this many stored rows by this many stored
// columns: a tile is read along its stored rows and written along its turned
// ones, so that both sides touch runs of whole cache lines.
constexpr uint32_t TileSide = 64;
constexpr uint32_t TileColumns = 32;
// Stored rows per thread at the least.
constexpr uint32_t MinRowsPerThread = 128;

template <size_t N>
struct TPixel {
    uint8_t Bytes[N];
};

template <size_t N>
void MirrorRow(uint8_t *Row, uint32_t Width)
{
    auto *p = reinterpret_cast<TPixel<N> *>(Row);
    std::reverse(p, p + Width);
}

using TMirror = void (*)(uint8_t *, uint32_t);

TMirror MirrorOf(int BitCount)
{
    return BitCount == 8 ? MirrorRow<1> : BitCount == 24 ? MirrorRow<3> : MirrorRow<4>;
}

void FlipRows(TDibBlocks &Dib, bool Mirror, TMirror MirrorOne)
{
    const size_t used = size_t(Dib.Width()) * size_t(Dib.BitCount() / 8);
    std::vector<uint8_t> spare(used);
    for (uint32_t top = 0, bottom = Dib.Height() - 1; top < bottom; ++top, --bottom) {
        uint8_t *a = Dib.Row(top);
        uint8_t *b = Dib.Row(bottom);
        std::memcpy(spare.data(), a, used);
        std::memcpy(a, b, used);
        std::memcpy(b, spare.data(), used);
        if (Mirror) {
            MirrorOne(a, Dib.Width());
            MirrorOne(b, Dib.Width());
        }
    }
    if (Mirror && Dib.Height() % 2 == 1)
        MirrorOne(Dib.Row(Dib.Height() / 2), Dib.Width());
}

// Stored pixel (x, y) of a W x H picture goes to (y or H-1-y, x or W-1-x)
// of the H x W one.
template <size_t N>
void Transpose(const uint8_t *const *Rows, uint32_t First, uint32_t Count, uint32_t Height, bool MirrorX, bool MirrorY,
               TDibBlocks &To)
{
    const uint32_t width = To.Height();
    const uint32_t last = First + Count;
    // tile[x]: the run of turned row x0 + x, in its own order.
    TPixel<N> tile[TileColumns][TileSide];
    for (uint32_t y0 = First; y0 < last; y0 += TileSide) {
        const uint32_t y1 = std::min(last, y0 + TileSide);
        const uint32_t length = y1 - y0;
        const uint32_t column = MirrorY ? Height - y1 : y0;
        for (uint32_t x0 = 0; x0 < width; x0 += TileColumns) {
            const uint32_t x1 = std::min(width, x0 + TileColumns);
            for (uint32_t y = y0; y < y1; ++y) {
                const auto *in = reinterpret_cast<const TPixel<N> *>(Rows[y - First]);
                const uint32_t at = MirrorY ? y1 - 1 - y : y - y0;
                for (uint32_t x = x0; x < x1; ++x)
                    tile[x - x0][at] = in[x];
            }
            for (uint32_t x = x0; x < x1; ++x) {
                auto *out = reinterpret_cast<TPixel<N> *>(To.Row(MirrorX ? width - 1 - x : x));
                std::memcpy(out + column, tile[x - x0], length * N);
            }
        }
    }
}

int32_t Turn(TDibBlocks &Dib, int ExifOrientation)
{
    TDibBlocks turned;
    const int32_t made = turned.Allocate(Dib.Height(), Dib.Width(), Dib.BitCount(), Dib.ColorCount());
    if (made != SPI_SUCCESS)
        return made;
    if (Dib.ColorCount() != 0)
        std::memcpy(turned.Colors(), Dib.Colors(), Dib.ColorCount() * sizeof(RGBQUAD));
    turned.SetDensity(Dib.Header().biYPelsPerMeter, Dib.Header().biXPelsPerMeter);
    std::vector<const uint8_t *> rows(Dib.Height());
    for (uint32_t y = 0; y < Dib.Height(); ++y)
        rows[y] = Dib.Row(y);
    // Each thread takes a band of stored rows, which are columns of its own
    // in every turned row.
    ForRowRanges(Dib.Height(), MinRowsPerThread, [&](uint32_t First, uint32_t Last) {
        TurnRows(rows.data() + First, First, Last - First, Dib.Height(), ExifOrientation, turned);
    });
    turned.ClearPadding();
    if (Dib.Damaged())
        turned.SetDamaged();
    Dib.Swap(turned);
    return SPI_SUCCESS;
}

} // namespace

void TurnRows(const uint8_t *const *Rows, uint32_t First, uint32_t Count, uint32_t StoredHeight, int ExifOrientation,
              TDibBlocks &Turned)
{
    // 5 transposes; 6 turns clockwise (the stored bottom row becomes the left
    // column); 7 is 5 turned a half; 8 turns anticlockwise.
    const bool mirrorX = ExifOrientation == 7 || ExifOrientation == 8;
    const bool mirrorY = ExifOrientation == 6 || ExifOrientation == 7;
    switch (Turned.BitCount()) {
    case 8:
        Transpose<1>(Rows, First, Count, StoredHeight, mirrorX, mirrorY, Turned);
        break;
    case 24:
        Transpose<3>(Rows, First, Count, StoredHeight, mirrorX, mirrorY, Turned);
        break;
    default:
        Transpose<4>(Rows, First, Count, StoredHeight, mirrorX, mirrorY, Turned);
        break;
    }
}

bool OrientationWanted()
{
    const char *off = std::getenv("LUMORA_NO_ORIENT");
    return off == nullptr || off[0] == '\0' || std::strcmp(off, "0") == 0;
}

bool SwapsSides(int ExifOrientation)
{
    return ExifOrientation >= 5 && ExifOrientation <= 8;
}

void MirrorPixels(uint8_t *Row, uint32_t Width, int BitCount)
{
    MirrorOf(BitCount)(Row, Width);
}

int32_t Orient(TDibBlocks &Dib, int ExifOrientation)
{
    const TMirror mirror = MirrorOf(Dib.BitCount());
    switch (ExifOrientation) {
    case 2:
        for (uint32_t y = 0; y < Dib.Height(); ++y)
            mirror(Dib.Row(y), Dib.Width());
        return SPI_SUCCESS;
    case 3:
        FlipRows(Dib, true, mirror);
        return SPI_SUCCESS;
    case 4:
        FlipRows(Dib, false, mirror);
        return SPI_SUCCESS;
    case 5:
    case 6:
    case 7:
    case 8:
        return Turn(Dib, ExifOrientation);
    default:
        return SPI_SUCCESS;
    }
}
