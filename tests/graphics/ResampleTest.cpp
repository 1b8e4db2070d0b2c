// The view's pixels: reductions average, enlargements repeat, quarter turns
// turn, and alpha lies over the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/graphics/Resample.h"
#include "tests/graphics/BmpBuilder.h"

namespace {

// A DIB held in memory: its header and rows, given top row first as 0x00RRGGBB
// (or 0xAARRGGBB at 32 bits).
struct TTestDib {
    // At 8 bits or fewer Pixels are indices into Colors.
    TTestDib(int Width, int Height, const std::vector<uint32_t> &Pixels, int BitCount = 24,
             const std::vector<uint32_t> &Colors = {})
    {
        std::vector<uint8_t> bytes;
        bmptest::Put32(bytes, 40);
        bmptest::Put32(bytes, static_cast<uint32_t>(Width));
        bmptest::Put32(bytes, static_cast<uint32_t>(Height));
        bmptest::Put16(bytes, 1);
        bmptest::Put16(bytes, static_cast<uint32_t>(BitCount));
        bytes.resize(40, 0);
        info.resize(10 + Colors.size());
        std::memcpy(info.data(), bytes.data(), 40);
        std::copy(Colors.begin(), Colors.end(), info.begin() + 10);
        info[8] = static_cast<uint32_t>(Colors.size());   // biClrUsed
        bits = bmptest::PackRows(Width, Height, BitCount, Pixels);
        EXPECT_TRUE(DescribeDib(reinterpret_cast<const BITMAPINFO *>(info.data()), bits.data(), source));
    }
    std::vector<uint32_t> info;
    std::vector<uint8_t> bits;
    TDibSource source;
};

std::vector<uint32_t> Reduce(const TTestDib &Dib, int Quarter, int Width, int Height, uint32_t Background = 0)
{
    std::vector<uint32_t> out(static_cast<size_t>(Width * Height), 0xDEADBEEF);
    ReduceDib(Dib.source, Quarter, Background, TRasterTarget{out.data(), Width, Width, Height});
    return out;
}

std::vector<uint32_t> View(const TTestDib &Dib, int Quarter, int ViewWidth, int ViewHeight, int Left, int Top,
                           int Width, int Height)
{
    std::vector<uint32_t> out(static_cast<size_t>(Width * Height), 0xDEADBEEF);
    DrawDibView(Dib.source, Quarter, ViewWidth, ViewHeight, Left, Top, 0, TRasterTarget{out.data(), Width, Width, Height});
    return out;
}

using Pixels = std::vector<uint32_t>;

} // namespace

TEST(ReduceDib, AveragesWholeBlocksSoThatNoPixelIsMerelyPicked)
{
    // A black and white checkerboard turns grey, as no nearest-neighbour pick would.
    const TTestDib checks(4, 2, {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF,
                                 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000});
    EXPECT_EQ(Reduce(checks, 0, 2, 1), (Pixels{0x808080, 0x808080}));
    const TTestDib blocks(4, 2, {0x100000, 0x300000, 0x000010, 0x000030,
                                 0x100000, 0x300000, 0x000010, 0x000030});
    EXPECT_EQ(Reduce(blocks, 0, 2, 1), (Pixels{0x200000, 0x000020}));
}

TEST(ReduceDib, FiltersWhatBlocksLeaveAndKeepsAnEvenPictureEven)
{
    const TTestDib even(7, 5, Pixels(35, 0x405060));
    for (auto [w, h] : {std::pair{5, 3}, std::pair{3, 2}, std::pair{1, 1}, std::pair{6, 4}})
        EXPECT_EQ(Reduce(even, 0, w, h), Pixels(size_t(w * h), 0x405060)) << w << "x" << h;
    // A left half of black and a right half of white stays dark on the left.
    Pixels halves;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            halves.push_back(x < 3 ? 0x000000 : 0xFFFFFF);
    const Pixels out = Reduce(TTestDib(6, 4, halves), 0, 4, 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(out[size_t(y * 4)], 0x000000u);
        EXPECT_EQ(out[size_t(y * 4 + 3)], 0xFFFFFFu);
    }
}

TEST(ReduceDib, ABigPictureReducedInBandsKeepsEveryRowInItsPlace)
{
    // Large enough to be reduced on several threads: dark rows above, light below.
    const int size = 2100;
    Pixels pixels(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        std::fill_n(pixels.begin() + ptrdiff_t(y) * size, size, y < size / 2 ? 0x102030u : 0xF0E0D0u);
    const TTestDib dib(size, size, pixels);
    const int out = 70;
    const Pixels reduced = Reduce(dib, 0, out, out);
    for (int y = 0; y < out; ++y)
        for (int x = 0; x < out; ++x)
            ASSERT_EQ(reduced[size_t(y * out + x)], y < out / 2 ? 0x102030u : 0xF0E0D0u) << x << "," << y;
    const Pixels turned = Reduce(dib, 1, 50, 40);
    EXPECT_EQ(turned[0], 0xF0E0D0u);
    EXPECT_EQ(turned[49], 0x102030u);
}

TEST(ReduceDib, TurnsByQuarters)
{
    // A B
    // C D, kept at its size, so that only the turn shows.
    const TTestDib dib(2, 2, {0xA, 0xB, 0xC, 0xD});
    EXPECT_EQ(Reduce(dib, 0, 2, 2), (Pixels{0xA, 0xB, 0xC, 0xD}));
    EXPECT_EQ(Reduce(dib, 1, 2, 2), (Pixels{0xC, 0xA, 0xD, 0xB}));
    EXPECT_EQ(Reduce(dib, 2, 2, 2), (Pixels{0xD, 0xC, 0xB, 0xA}));
    EXPECT_EQ(Reduce(dib, 3, 2, 2), (Pixels{0xB, 0xD, 0xA, 0xC}));
    const TTestDib wide(4, 1, {0x10, 0x30, 0x50, 0x70});
    EXPECT_EQ(Reduce(wide, 1, 1, 2), (Pixels{0x20, 0x60}));
}

TEST(ReduceDib, LaysAlphaOverTheBackgroundAndTakesAlphaZeroThroughoutForOpaque)
{
    const TTestDib half(2, 1, {0x80FF0000, 0x800000FF}, 32);
    EXPECT_EQ(Reduce(half, 0, 2, 1, 0xFFFFFF), (Pixels{0xFF7F7F, 0x7F7FFF}));
    const TTestDib noAlpha(2, 1, {0x00FF0000, 0x000000FF}, 32);
    EXPECT_EQ(Reduce(noAlpha, 0, 2, 1, 0xFFFFFF), (Pixels{0xFF0000, 0x0000FF}));
}

TEST(ReduceDib, SumsTheBytesOfOpaqueRowsToTheMeansOfConvertedPixels)
{
    // The same picture at 24 and 32 bits (summed byte by byte) and at 8 bits
    // (converted pixel by pixel): every reduction is the same to the bit,
    // over blocks of many sizes, rows that blocks leave over, and bands on
    // several threads.
    std::vector<uint32_t> colors(256);
    uint32_t seed = 12345;
    for (uint32_t &c : colors) {
        seed = seed * 1103515245u + 12345u;
        c = seed >> 8 & 0xFFFFFF;
    }
    for (auto [w, h] : {std::pair{97, 61}, std::pair{2100, 2050}}) {
        Pixels indices(size_t(w) * size_t(h)), rgb(indices.size());
        for (size_t i = 0; i < indices.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            indices[i] = seed >> 24;
            rgb[i] = colors[indices[i]];
        }
        const TTestDib indexed(w, h, indices, 8, colors), packed(w, h, rgb, 24), padded(w, h, rgb, 32);
        for (auto [tw, th] : {std::pair{w / 2, h / 3}, std::pair{w / 3 + 1, h / 2 - 1}, std::pair{w / 7, h / 5},
                              std::pair{1, 1}, std::pair{w - 1, h / 4}}) {
            const Pixels expected = Reduce(indexed, 0, tw, th);
            EXPECT_EQ(Reduce(packed, 0, tw, th), expected) << w << "x" << h << " to " << tw << "x" << th;
            EXPECT_EQ(Reduce(padded, 0, tw, th), expected) << w << "x" << h << " to " << tw << "x" << th;
        }
    }
}

TEST(DrawDibView, RepeatsPixelsAndShowsThePartAtTheViewsOffset)
{
    const TTestDib dib(2, 2, {0xA, 0xB, 0xC, 0xD});
    EXPECT_EQ(View(dib, 0, 4, 4, 0, 0, 4, 2), (Pixels{0xA, 0xA, 0xB, 0xB, 0xA, 0xA, 0xB, 0xB}));
    EXPECT_EQ(View(dib, 0, 4, 4, 1, 2, 3, 2), (Pixels{0xC, 0xD, 0xD, 0xC, 0xD, 0xD}));
    // Past the view the target stays as it was.
    EXPECT_EQ(View(dib, 0, 2, 2, 1, 0, 2, 1), (Pixels{0xB, 0xDEADBEEF}));
    EXPECT_EQ(View(dib, 0, 2, 2, -1, 0, 2, 1), (Pixels{0xDEADBEEF, 0xA}));
}

TEST(DrawDibView, TurnsAsTheReductionTurns)
{
    const TTestDib dib(3, 2, {1, 2, 3, 4, 5, 6});
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int w = quarter % 2 == 0 ? 3 : 2, h = quarter % 2 == 0 ? 2 : 3;
        EXPECT_EQ(View(dib, quarter, w, h, 0, 0, w, h), Reduce(dib, quarter, w, h)) << quarter;
    }
    EXPECT_EQ(View(dib, 1, 2, 3, 0, 0, 2, 3), (Pixels{4, 1, 5, 2, 6, 3}));
}
