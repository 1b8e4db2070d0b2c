/*
 * Checks how a DIB's header, masks, colour table and pixel rows are measured against the sizes of
 * the memory blocks that hold them. Test pictures start as a default 3 x 2 24-bit BMP, are bent in
 * one or more fields, built into a file image and cut down to the information block. That block
 * goes to the measuring function, which returns a layout or nothing. The BMP file header and the
 * row padding are tested directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

#include "BmpBuilder.h"
#include "platform/graphics/DIBLayout.h"

using bmptest::Bmp;

namespace {

// The information block of a BMP file image: everything from its header up
// to the pixels.
std::vector<uint8_t> InfoBlock(const Bmp &File)
{
    auto bytes = File.Build();
    // Bytes 10 to 13 of a BMP file give the pixel offset, lowest byte first. The information block
    // starts after the 14-byte file header and ends there.
    uint32_t off = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | bytes[13] << 24;
    return std::vector<uint8_t>(bytes.begin() + 14, bytes.begin() + off);
}

const BITMAPINFO *Info(const std::vector<uint8_t> &Block)
{
    return reinterpret_cast<const BITMAPINFO *>(Block.data());
}

struct TLayoutCase {
    const char *Name;
    // Changes the default picture before it is built, so a case states only what differs from 3 x
    // 2 at 24 bits.
    std::function<void(Bmp &)> Bend;
    uint32_t TableOffset, TableEntries, ColorCount;
    uint64_t InfoSize, Stride, PixelSize;
};

TEST(DIBLayout, MeasuresHeaderMasksTableAndRows)
{
    // Worked example: 3 pixels of 24 bits are 9 bytes, padded to a stride of 12, and two rows make
    // 24. With 20 colours of 4 bytes the information takes 40 + 80 = 120 bytes.
    const TLayoutCase cases[] = {
        {"24-bit, 3 x 2", [](Bmp &) {}, 40, 0, 0, 40, 12, 24},
        {"4-bit, full table", [](Bmp &b) { b.BitCount = 4; b.Colors.assign(16, 0); }, 40, 16, 16, 104, 4, 8},
        {"8-bit, 20 colours", [](Bmp &b) { b.BitCount = 8; b.ClrUsed = 20; b.Colors.assign(20, 0); }, 40, 20, 20,
         120, 4, 8},
        // A table longer than the depth can name takes its room, but only
        // 2^BitCount entries are colours.
        {"1-bit, 5 entries", [](Bmp &b) { b.BitCount = 1; b.ClrUsed = 5; b.Colors.assign(5, 0); }, 40, 5, 2, 60, 4,
         8},
        // Above 8 bits a stated table is skipped, never used.
        {"24-bit, 3 entries", [](Bmp &b) { b.ClrUsed = 3; b.Colors.assign(3, 0); }, 40, 3, 0, 52, 12, 24},
        {"1-bit, 33 wide", [](Bmp &b) { b.BitCount = 1; b.Width = 33; b.Colors.assign(2, 0); }, 40, 2, 2, 48, 8, 16},
        {"16-bit masks behind a 40-byte header",
         [](Bmp &b) { b.BitCount = 16; b.Compression = BI_BITFIELDS; b.Masks[0] = 0xF800; }, 52, 0, 0, 52, 8, 16},
        {"32-bit masks inside a 56-byte header",
         [](Bmp &b) { b.BitCount = 32; b.Compression = BI_BITFIELDS; b.HeaderSize = 56; }, 56, 0, 0, 56, 12, 24},
        {"top-down rows", [](Bmp &b) { b.Height = -10; }, 40, 0, 0, 40, 12, 120},
    };
    for (const TLayoutCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Bmp file;
        c.Bend(file);
        const auto block = InfoBlock(file);
        // The pixel block is given exactly the expected size, so each case also shows that a
        // perfect fit is accepted.
        const auto layout = MeasureDIB(Info(block), block.size(), c.PixelSize);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->TableOffset, c.TableOffset);
        EXPECT_EQ(layout->TableEntries, c.TableEntries);
        EXPECT_EQ(layout->ColorCount, c.ColorCount);
        EXPECT_EQ(layout->InfoSize, c.InfoSize);
        EXPECT_EQ(layout->Stride, c.Stride);
        EXPECT_EQ(layout->PixelSize, c.PixelSize);
        // A negative height means top-down rows; Rows holds its magnitude, so -10 gives 10.
        EXPECT_EQ(layout->Rows, static_cast<uint32_t>(std::abs(file.Height)));
        EXPECT_EQ(layout->TopDown, file.Height < 0);
    }
}

TEST(DIBLayout, TakesTheMasksFromWhereTheHeaderKeepsThem)
{
    Bmp file;
    file.BitCount = 16;
    file.Compression = BI_BITFIELDS;
    // With a 40-byte header the three masks follow it at offset 40. There is no fourth, so the
    // alpha mask must come out as 0.
    file.Masks[0] = 0xF800, file.Masks[1] = 0x07E0, file.Masks[2] = 0x001F;
    auto block = InfoBlock(file);
    auto layout = MeasureDIB(Info(block), block.size(), SIZE_MAX);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->Masks[0], 0xF800u);
    EXPECT_EQ(layout->Masks[1], 0x07E0u);
    EXPECT_EQ(layout->Masks[2], 0x001Fu);
    EXPECT_EQ(layout->Masks[3], 0u);

    // A 56-byte header holds all four masks itself, so the alpha mask is now read as well.
    file.HeaderSize = 56;
    file.BitCount = 32;
    file.Masks[0] = 0xFF, file.Masks[1] = 0xFF00, file.Masks[2] = 0xFF0000, file.Masks[3] = 0xFF000000;
    block = InfoBlock(file);
    layout = MeasureDIB(Info(block), block.size(), SIZE_MAX);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->Masks[0], 0xFFu);
    EXPECT_EQ(layout->Masks[3], 0xFF000000u);

    // Without bit fields the default masks: 5-5-5, and 8-8-8 with alpha on top.
    for (const auto &[bitCount, red, alpha] : {std::tuple{32u, 0x00FF0000u, 0xFF000000u}, std::tuple{16u, 0x7C00u, 0u}}) {
        Bmp plain;
        plain.BitCount = bitCount;
        block = InfoBlock(plain);
        layout = MeasureDIB(Info(block), block.size(), SIZE_MAX);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->Masks[0], red);
        EXPECT_EQ(layout->Masks[3], alpha);
    }
}

TEST(DIBLayout, RefusesWhatIsNoPictureOrLiesPastItsBlocks)
{
    struct TCase {
        const char *Name;
        std::function<void(Bmp &)> Bend;
        // 0 also means that the information block's size is passed as unbounded.
        size_t InfoCut = 0;      // bytes taken off the information block
        size_t PixelBytes = 24;  // a 3 x 2 24-bit picture needs 24
    };
    // Each case breaks one rule. Those without a cut or a short pixel count must be refused for
    // their header fields alone, as both blocks then seem large enough.
    const TCase cases[] = {
        {"core header", [](Bmp &b) { b.HeaderSize = 12; }},
        {"width 0", [](Bmp &b) { b.Width = 0; }},
        {"negative width", [](Bmp &b) { b.Width = -3; }},
        {"height 0", [](Bmp &b) { b.Height = 0; }},
        {"height INT_MIN", [](Bmp &b) { b.Height = INT_MIN; }},
        {"2 bits", [](Bmp &b) { b.BitCount = 2; }},
        {"24-bit RLE", [](Bmp &b) { b.Compression = BI_RLE8; }},
        {"8-bit bit fields", [](Bmp &b) { b.BitCount = 8; b.Compression = BI_BITFIELDS; }},
        {"header ending inside its masks",
         [](Bmp &b) { b.BitCount = 16; b.Compression = BI_BITFIELDS; b.HeaderSize = 44; }},
        {"header past its block", [](Bmp &b) { b.HeaderSize = 108; }, 4},
        {"masks past their block", [](Bmp &b) { b.BitCount = 16; b.Compression = BI_BITFIELDS; }, 4, 16},
        {"table past its block", [](Bmp &b) { b.BitCount = 8; b.Colors.assign(256, 0); }, 4, 8},
        {"rows past their block", [](Bmp &) {}, 0, 23},
        {"a table of 2^29 entries", [](Bmp &b) { b.BitCount = 8; b.ClrUsed = 1u << 29; }, 0, SIZE_MAX},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Bmp file;
        c.Bend(file);
        auto block = InfoBlock(file);
        // A 12-byte header gives a block shorter than 40 bytes. Padding it to 40 first keeps the
        // fixed header fields readable, and only then is the cut taken off.
        block.resize(std::max<size_t>(block.size(), 40) - c.InfoCut);
        // SIZE_MAX stands for a block of unknown length. A cut case passes the real, shortened
        // size, so the missing 4 bytes must be noticed.
        EXPECT_FALSE(MeasureDIB(Info(block), c.InfoCut == 0 ? SIZE_MAX : block.size(), c.PixelBytes).has_value());
    }
    EXPECT_FALSE(MeasureDIB(nullptr, SIZE_MAX, SIZE_MAX).has_value());
    const auto block = InfoBlock(Bmp{});
    // One byte less than the 40-byte header is already too little.
    EXPECT_FALSE(MeasureDIB(Info(block), 39, SIZE_MAX).has_value());
}

TEST(DIBLayout, RefusesPixelsPastTwoGibibytes)
{
    Bmp file;
    file.BitCount = 32;
    file.Width = 32768;
    file.Height = 16384;   // exactly 2 GiB of rows
    const auto block = InfoBlock(file);
    EXPECT_FALSE(MeasureDIB(Info(block), block.size(), SIZE_MAX).has_value());
    // A row is 32768 * 4 = 131072 bytes, and 16384 of them make 2^31. One row fewer is below the
    // limit and must be accepted.
    file.Height = 16383;
    const auto smaller = InfoBlock(file);
    EXPECT_TRUE(MeasureDIB(Info(smaller), smaller.size(), SIZE_MAX).has_value());
}

TEST(DIBLayout, WritesTheBmpFileHeader)
{
    const auto header = BmpFileHeader(40, 24);
    ASSERT_TRUE(header.has_value());
    // 78 is the file size, 14 + 40 + 24, and 54 is the pixel offset, 14 + 40.
    const TBmpFileHeader expected{'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    EXPECT_EQ(*header, expected);

    // The sum is 0x01020412, whose four bytes all differ, so a byte written in the wrong place
    // shows.
    const auto large = BmpFileHeader(0x100, 0x01020304);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ((*large)[2] | (*large)[3] << 8 | (*large)[4] << 16 | (*large)[5] << 24, 14 + 0x100 + 0x01020304);
    EXPECT_EQ((*large)[10] | (*large)[11] << 8, 14 + 0x100);

    // The whole file's size must fit its 32 bits.
    EXPECT_TRUE(BmpFileHeader(40, UINT32_MAX - 54).has_value());
    // 14 + 40 + (UINT32_MAX - 54) is exactly UINT32_MAX; one byte more no longer fits.
    EXPECT_FALSE(BmpFileHeader(40, UINT32_MAX - 53).has_value());
    EXPECT_FALSE(BmpFileHeader(UINT32_MAX, 0).has_value());
    // Added in 64 bits, these two and the 14 would wrap round to 12 and look like a tiny file, so
    // the sizes must be checked before they are summed.
    EXPECT_FALSE(BmpFileHeader(UINT64_MAX, UINT64_MAX).has_value());
}

TEST(DIBLayout, RowsArePaddedToFourBytes)
{
    // One bit still takes a whole 4-byte unit, and 33 bits take two. Four pixels of 24 bits fill
    // 12 bytes with no padding.
    EXPECT_EQ(DIBRowBytes(1, 1), 4u);
    EXPECT_EQ(DIBRowBytes(33, 1), 8u);
    EXPECT_EQ(DIBRowBytes(3, 24), 12u);
    EXPECT_EQ(DIBRowBytes(4, 24), 12u);
    EXPECT_EQ(DIBRowBytes(5, 4), 4u);
    // The row takes nearly 16 GiB, so the product must be formed in 64 bits.
    EXPECT_EQ(DIBRowBytes(UINT32_MAX, 32), uint64_t{UINT32_MAX} * 4);
}

} // namespace
