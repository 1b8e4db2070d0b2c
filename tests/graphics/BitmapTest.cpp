/*
 * Feeds hand-built BMP images to TBitmap and checks the colours, held depth, error texts,
 * notifications and palette counts that result. A Bmp describes a file field by field, Build turns
 * it into bytes, Load hands them to the bitmap, and Render gives the shown colours with the top
 * row first. Two tables drive the larger part: Variants pairs readable 3 x 2 pictures with their
 * colours, and MalformedCases pairs unreadable files with the reason to be reported. Separate
 * tests cover stream handling, embedded pictures, files, palettes, assignment and resizing.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>

#include "BmpBuilder.h"
#include "EmbeddedReader.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BmpImageStream.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"
#include "tests/common/NullGraphic.h"

using bmptest::Bmp;
using bmptest::Load;
using bmptest::PackRows;

namespace {

// Three different channel values, none of them 0 or 255, so a pixel that lets the background
// through cannot pass for one of the test colours.
constexpr uint32_t Bg = 0x123456;
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000, Gray = 0x808080;
// A 3 x 2 picture with the top row first: red, green, blue above white, black, gray. The same list
// doubles as a colour table, which SixIndices then walks through in order.
const std::vector<uint32_t> Six = {R, G, B, W, K, Gray};
const std::vector<uint32_t> SixIndices = {0, 1, 2, 3, 4, 5};

std::vector<uint32_t> Render(TGraphic &Graphic, uint32_t Background = Bg)
{
    return bmptest::Render(Graphic, Background);
}

std::vector<uint8_t> Valid24Image()
{
    Bmp b;
    b.Pixels = PackRows(3, 2, 24, Six);
    return b.Build();
}

// Keeps the top five bits of each channel: Gray gives 16 three times, packed as 0x4210.
uint32_t Pixel555(uint32_t Rgb)
{
    return ((Rgb >> 19) & 31) << 10 | ((Rgb >> 11) & 31) << 5 | ((Rgb >> 3) & 31);
}

// Green keeps six bits here: Gray gives 16, 32, 16, packed as 0x8410.
uint32_t Pixel565(uint32_t Rgb)
{
    return ((Rgb >> 19) & 31) << 11 | ((Rgb >> 10) & 63) << 5 | ((Rgb >> 3) & 31);
}

std::vector<uint32_t> Map(const std::vector<uint32_t> &Values, const std::function<uint32_t(uint32_t)> &F)
{
    std::vector<uint32_t> out;
    for (uint32_t v : Values)
        out.push_back(F(v));
    return out;
}

// 64-bit rows: blue, green, red, alpha as signed 2.13 fixed point (8192 is
// 1.0), given top row first, stored bottom row first.
std::vector<uint8_t> Rows64(int Width, int Height, const std::vector<std::array<uint16_t, 4>> &Pixels)
{
    std::vector<uint8_t> out;
    // The last row is written first, as BMP stores it. Eight bytes a pixel make each row a
    // multiple of four, so no padding is needed.
    for (int y = Height - 1; y >= 0; --y)
        for (int x = 0; x < Width; ++x)
            for (uint16_t v : Pixels[static_cast<size_t>(y * Width + x)])
                bmptest::Put16(out, v);
    return out;
}

// Bits written as text, most significant first; spaces for the reader.
std::vector<uint8_t> BitString(const std::string &Bits)
{
    // A new zero byte is started at every eighth bit, so unused bits at the end stay 0: "000111
    // 010" gives 0x1D, 0x00.
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : Bits) {
        if (c == ' ')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

struct Variant {
    const char *Name;
    Bmp File;
    std::vector<uint32_t> Expected;   // top row first, as shown over Bg
    // The depth the bitmap keeps after loading, which can differ from the file's: 16-bit pixels
    // are held as 24 or 32, 2-bit ones as 4 and 64-bit ones as 32.
    uint32_t HeldBitCount;
};

// Each block edits one Bmp step by step and adds a copy after each stage, so a field set for one
// case stays in force for the following ones. When inserting or moving a case, check which fields
// the later cases inherit.
std::vector<Variant> Variants()
{
    std::vector<Variant> v;
    auto add = [&](const char *name, Bmp file, std::vector<uint32_t> expected, uint32_t held) {
        v.push_back(Variant{name, std::move(file), std::move(expected), held});
    };
    // Index 1 is white in the tables used with these pixels, so the rows alternate from white at
    // the top left to black at the bottom right.
    const std::vector<uint32_t> mono = {1, 0, 1, 0, 1, 0};
    const std::vector<uint32_t> monoExpected = {W, K, W, K, W, K};
    {
        Bmp b;
        // The 12-byte core header has no field for a number of colours.
        b.HeaderSize = 12;
        b.BitCount = 1;
        b.Colors = {K, W};
        b.Pixels = PackRows(3, 2, 1, mono);
        add("core 1-bit", b, monoExpected, 1);
        b.BitCount = 4;
        b.Colors = Six;   // a short table: the pixels follow the sixth entry
        b.Pixels = PackRows(3, 2, 4, SixIndices);
        add("core 4-bit, short table", b, Six, 4);
        b.BitCount = 8;
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        add("core 8-bit, short table", b, Six, 8);
        b.BitCount = 24;
        b.Colors = {};
        b.Pixels = PackRows(3, 2, 24, Six);
        add("core 24-bit", b, Six, 24);
    }
    {
        Bmp b;
        b.BitCount = 1;
        b.Colors = {K, W};
        b.Pixels = PackRows(3, 2, 1, mono);
        add("info 1-bit", b, monoExpected, 1);
        b.ClrUsed = 4;   // more colours than the depth can index
        b.Colors = {K, W, R, G};
        add("info 1-bit, table larger than the depth", b, monoExpected, 1);
        b.BitCount = 4;
        b.ClrUsed = 6;
        b.Colors = Six;
        b.Pixels = PackRows(3, 2, 4, SixIndices);
        add("info 4-bit", b, Six, 4);
        b.BitCount = 8;
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        add("info 8-bit", b, Six, 8);
        // A negative height means that the top row is stored first, so the rows are packed in that
        // order too and the expected picture stays the same.
        b.Height = -2;
        b.Pixels = PackRows(3, 2, 8, SixIndices, true);
        add("info 8-bit top-down", b, Six, 8);
        b.Height = 2;
        // The pixels use just the two indices the table has; indices beyond a table have cases of
        // their own further down.
        b.ClrUsed = 2;
        b.Colors = {R, G};
        b.Pixels = PackRows(3, 2, 8, {0, 1, 0, 1, 1, 0});
        add("8-bit, short colour table", b, {R, G, R, G, G, R}, 8);
        // With no table at all, an index shows as a gray of the same value: 5 gives 0x050505 and
        // 64 gives 0x404040.
        b.ClrUsed = 0;
        b.Colors = {};
        b.Pixels = PackRows(3, 2, 8, {0, 255, 128, 5, 64, 1});
        add("8-bit, missing colour table", b, {K, W, Gray, 0x050505, 0x404040, 0x010101}, 8);
    }
    {
        Bmp b;
        b.BitCount = 16;
        b.Pixels = PackRows(3, 2, 16, Map(Six, Pixel555));
        // Gray does not survive the cut to five bits: 0x80 becomes 16, which widens to 0x84. The
        // other five colours have channels of 0 or 255 and come back exactly.
        add("16-bit 5-5-5", b, {R, G, B, W, K, 0x848484}, 24);
        b.Compression = BI_BITFIELDS;
        b.Masks[0] = 0xF800;
        b.Masks[1] = 0x07E0;
        b.Masks[2] = 0x001F;
        b.Pixels = PackRows(3, 2, 16, Map(Six, Pixel565));
        // The sixth bit brings green closer: 32 of 63 widens to 0x82, while red and blue remain
        // 0x84.
        add("16-bit 5-6-5 bit fields", b, {R, G, B, W, K, 0x848284}, 24);
        b.HeaderSize = 124;
        b.Masks[0] = 0x7C00;
        b.Masks[1] = 0x03E0;
        b.Masks[2] = 0x001F;
        b.Masks[3] = 0x8000;
        // Top row opaque; below: transparent white, opaque black, transparent gray.
        b.Pixels = PackRows(3, 2, 16,
                            {Pixel555(R) | 0x8000, Pixel555(G) | 0x8000, Pixel555(B) | 0x8000, Pixel555(W),
                             0x8000, Pixel555(Gray)});
        // One bit of alpha is all or nothing, so a pixel without it shows Bg whatever its colour
        // bits say. Holding that alpha takes 32 bits.
        add("V5 16-bit 1-5-5-5 with alpha", b, {R, G, B, Bg, K, Bg}, 32);
    }
    {
        Bmp b;
        b.Pixels = PackRows(3, 2, 24, Six);
        add("info 24-bit", b, Six, 24);
        b.Height = -2;
        b.Pixels = PackRows(3, 2, 24, Six, true);
        add("info 24-bit top-down", b, Six, 24);
        b.Height = 2;
        b.HeaderSize = 108;
        b.Pixels = PackRows(3, 2, 24, Six);
        add("V4 24-bit", b, Six, 24);
        b.HeaderSize = 124;
        add("V5 24-bit", b, Six, 24);
    }
    {
        Bmp b;
        b.BitCount = 32;
        b.Pixels = PackRows(3, 2, 32, Six);
        // A fourth byte of 0 throughout must not be taken as alpha, or the whole picture would
        // vanish into the background.
        add("32-bit, alpha all 0", b, Six, 32);
        b.Compression = BI_BITFIELDS;
        b.Masks[0] = 0xFF0000;
        b.Masks[1] = 0x00FF00;
        b.Masks[2] = 0x0000FF;
        // With no alpha mask the fourth byte means nothing, whatever it holds.
        b.Pixels = PackRows(3, 2, 32, Map(Six, [](uint32_t c) { return c | 0x7F000000; }));
        add("32-bit bit fields, X8R8G8B8", b, Six, 32);
        // Red and blue trade places in the masks, and the pixels below are swapped to match, so
        // the expected colours do not change.
        b.Masks[0] = 0x0000FF;
        b.Masks[2] = 0xFF0000;
        b.Pixels = PackRows(3, 2, 32, Map(Six, [](uint32_t c) {
                                return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16);
                            }));
        add("32-bit bit fields, X8B8G8R8", b, Six, 32);
        b.HeaderSize = 124;
        b.Masks[0] = 0xFF0000;
        b.Masks[2] = 0x0000FF;
        b.Masks[3] = 0xFF000000;
        b.Pixels = PackRows(3, 2, 32,
                            {R | 0xFF000000, G | 0xFF000000, B | 0xFF000000, W, K | 0xFF000000, Gray | 0x80000000});
        // White has alpha 0 and shows Bg. Gray has alpha 0x80 and is blended with it: red is (128
        // * 128 + 18 * 127) / 255 = 73, or 0x49, and green and blue come to 0x5A and 0x6B the same
        // way.
        add("V5 32-bit with alpha", b, {R, G, B, Bg, K, 0x495A6B}, 32);
        // The alpha mask begins with the 56-byte header; a 52-byte one ends
        // before it, so its fourth byte means nothing.
        b.HeaderSize = 56;
        add("V3 32-bit with alpha", b, {R, G, B, Bg, K, 0x495A6B}, 32);
        b.HeaderSize = 52;
        add("V2 32-bit, no alpha mask", b, {R, G, B, W, K, Gray}, 32);
    }
    {
        Bmp b;
        b.BitCount = 8;
        b.Compression = BI_RLE8;
        b.Colors = Six;
        // Bottom row in absolute mode, top row in runs.
        b.Pixels = {0, 3, 3, 4, 5, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 0, 0, 1};
        // The pair 0, 3 announces three literal indices, 3, 4 and 5, and a zero pads them to an
        // even count. 0, 0 ends the row, three runs of one pixel fill the top row, and 0, 1 ends
        // the picture.
        add("RLE8", b, Six, 8);
        // Reading must stop at the end code; 0xEE taken as a run would leave the row.
        b.Pixels.resize(b.Pixels.size() + 5000, 0xEE);
        add("RLE8 followed by junk", b, Six, 8);
        // Pixel 3, then a delta of one column and no rows, then pixel 5. The skipped place shows
        // index 0, red. The data stops after the second end of line, which is enough because both
        // rows are done.
        b.Pixels = {1, 3, 0, 2, 1, 0, 1, 5, 0, 0, 3, 1, 0, 0};
        add("RLE8, delta, no end-of-bitmap", b, {G, G, G, W, R, Gray}, 8);
        b.BitCount = 4;
        b.Compression = BI_RLE4;
        // Each nibble is an index. The literal run 3, 4, 5 fills two bytes, already an even count,
        // and the run 2, 0x01 alternates between its nibbles to give 0, 1.
        b.Pixels = {0, 3, 0x34, 0x50, 0, 0, 2, 0x01, 1, 0x22, 0, 0, 0, 1};
        add("RLE4", b, Six, 4);
    }
    {
        // Windows CE's BI_ALPHABITFIELDS: four masks behind a 40-byte header.
        Bmp b;
        b.BitCount = 32;
        b.Compression = 6;
        b.Masks[0] = 0xFF0000;
        b.Masks[1] = 0x00FF00;
        b.Masks[2] = 0x0000FF;
        b.Masks[3] = 0xFF000000;
        b.Pixels = PackRows(3, 2, 32,
                            {R | 0xFF000000, G | 0xFF000000, B | 0xFF000000, W, K | 0xFF000000, Gray | 0x80000000});
        add("BI_ALPHABITFIELDS 32-bit", b, {R, G, B, Bg, K, 0x495A6B}, 32);
        b.BitCount = 16;
        b.Masks[0] = 0x0F00;
        b.Masks[1] = 0x00F0;
        b.Masks[2] = 0x000F;
        b.Masks[3] = 0xF000;
        b.Pixels = PackRows(3, 2, 16, {0xFF00, 0xF0F0, 0xF00F, 0x0FFF, 0xF000, 0xF888});
        // A four-bit channel of 8 widens to 0x88, and 0x0FFF has alpha 0, so it shows Bg.
        add("BI_ALPHABITFIELDS 16-bit 4-4-4-4", b, {R, G, B, Bg, K, 0x888888}, 32);
    }
    {
        // OS/2 2.x: the fields of a 40-byte header, cut after the bit count
        // in 16 bytes, or followed by fields of its own (not masks) in 64.
        Bmp b;
        b.HeaderSize = 16;
        b.BitCount = 4;
        b.Colors = Six;
        // A header cut after the bit count cannot state a number of colours, so the table takes
        // the full 16 entries that four bits can index.
        b.ColorsFilled = 16;
        b.Pixels = PackRows(3, 2, 4, SixIndices);
        add("OS/2 2.x 16-byte header, 4-bit", b, Six, 4);
        b.HeaderSize = 64;
        b.BitCount = 8;
        b.ClrUsed = 6;
        b.ColorsFilled = 0;
        b.Masks[0] = 0xFFFFFFFF;   // units, halftoning: nothing to go by
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        add("OS/2 2.x 64-byte header, 8-bit", b, Six, 8);
        b.Masks[0] = 0;
        // 4 is RLE24 in OS/2's numbering: runs of a BGR triple, or absolute
        // runs of triples padded to 16 bits.
        b.BitCount = 24;
        b.Compression = 4;
        b.ClrUsed = 0;
        b.Colors = {};
        // The literal run holds white, black and gray: nine bytes and one of padding. The runs in
        // the next row carry blue first, so 0, 0, 0xFF is red.
        b.Pixels = {0, 3, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0,
                    1, 0, 0, 0xFF, 1, 0, 0xFF, 0, 1, 0xFF, 0, 0, 0, 1};
        add("OS/2 2.x RLE24", b, Six, 24);
        b.HeaderSize = 40;   // BI_JPEG is never 24 bits a pixel
        add("RLE24 in a 40-byte header", b, Six, 24);
        // 3 is Huffman 1D: the fax code, white runs index 0, black runs 1.
        const std::string eol = "000000000001", w0 = "00110101", w1 = "000111", b1 = "010", b2 = "11";
        b.HeaderSize = 64;
        b.BitCount = 1;
        b.Compression = 3;
        b.Colors = {W, K};
        // Each row begins with a white run, so one that starts black opens with a white run of
        // length 0, as the second row here does.
        b.Pixels = BitString(eol + w1 + b1 + w1 + eol + w0 + b2 + w1);
        add("OS/2 2.x Huffman 1D, end-of-line codes", b, {K, K, W, W, K, W}, 1);
        // Zeros in front of an end-of-line code are filler to be skipped, and the repeated codes
        // at the end close the data.
        b.Pixels = BitString("0000" + eol + w1 + b1 + w1 + "0" + eol + w0 + b2 + w1 + eol + eol + eol);
        add("Huffman 1D, fill bits and return to control", b, {K, K, W, W, K, W}, 1);
        b.Pixels = BitString(w1 + b1 + w1 + w0 + b2 + w1);
        add("Huffman 1D, rows packed", b, {K, K, W, W, K, W}, 1);
        // The first row takes 6 + 3 + 6 = 15 bits, so a single zero brings the second to a byte
        // boundary. Without end-of-line codes the reader has to tell this layout from the packed
        // one above.
        b.Pixels = BitString(w1 + b1 + w1 + "0" + w0 + b2 + w1);
        add("Huffman 1D, rows on bytes", b, {K, K, W, W, K, W}, 1);
        b.HeaderSize = 40;   // bit fields are never 1 bit a pixel
        add("Huffman 1D in a 40-byte header", b, {K, K, W, W, K, W}, 1);
    }
    {
        Bmp b;
        b.BitCount = 2;
        b.Colors = {R, G, B, W};
        b.Pixels = PackRows(3, 2, 2, {0, 1, 2, 3, 2, 1});
        add("2-bit", b, {R, G, B, W, B, G}, 4);
        // The same pixels as above now use indices 2 and 3 without a colour for them, and those
        // places turn black.
        b.Colors = {R, G};
        add("2-bit, short colour table", b, {R, G, K, K, K, G}, 4);
    }
    {
        // Linear light to sRGB: 4096 (0.5) is 188; values past 0 and 1 are
        // clamped; alpha is linear.
        Bmp b;
        b.BitCount = 64;
        const uint16_t full = 8192;
        // Read as signed, 0xFF9C is -100 and is clamped to 0, and 16383 is almost 2.0 and is
        // clamped to 1.0, so the second pixel is pure green.
        b.Pixels = Rows64(3, 2,
                          {{0, 0, full, full},
                           {0xFF9C, 16383, 0, full},
                           {full, 0, 0, full},
                           {full, full, full, 0},
                           {0, 0, 0, full},
                           {4096, 4096, 4096, full}});
        add("64-bit", b, {R, G, B, Bg, K, 0xBCBCBC}, 32);
    }
    {
        // An index past the colour table shows black.
        Bmp b;
        b.BitCount = 8;
        b.ClrUsed = 2;
        b.Colors = {R, G};
        b.Pixels = PackRows(3, 2, 8, {0, 1, 2, 0, 200, 1});
        add("8-bit index past the table", b, {R, G, K, R, K, G}, 8);
        b.BitCount = 4;
        b.ClrUsed = 3;
        b.Colors = {R, G, B};
        b.Pixels = PackRows(3, 2, 4, {0, 1, 2, 15, 0, 0});
        add("4-bit index past the table", b, {R, G, B, K, R, R}, 4);
        b.BitCount = 1;
        b.ClrUsed = 1;
        b.Colors = {W};
        b.Pixels = PackRows(3, 2, 1, {0, 1, 0, 1, 1, 0});
        add("1-bit index past the table", b, {W, K, W, K, K, W}, 1);
        b.BitCount = 8;
        b.Compression = BI_RLE8;
        b.ClrUsed = 0;
        b.Colors = Six;
        // Six colours make 5 the last valid index, so the run of 6 blackens the bottom row and the
        // 9 one pixel of the top row.
        b.Pixels = {3, 6, 0, 0, 1, 0, 1, 9, 1, 1, 0, 1};
        add("RLE8 index past the table", b, {R, K, G, K, K, K}, 8);
        b.BitCount = 4;
        b.Compression = BI_RLE4;
        // Runs of three alternate their nibbles: 0x70 gives 7, 0, 7, of which the sevens lie past
        // the table, and 0x12 gives 1, 2, 1.
        b.Pixels = {3, 0x70, 0, 0, 3, 0x12, 0, 1};
        add("RLE4 index past the table", b, {G, B, G, K, R, K}, 4);
    }
    {
        // A pixel offset inside the headers or the colour table: the pixels
        // follow the table, when the file holds it and them.
        Bmp b;
        // The headers end at 14 + 40 = 54, so this offset cannot be meant and the pixels are
        // looked for behind them.
        b.OffBits = 20;
        b.Pixels = PackRows(3, 2, 24, Six);
        add("offset inside the header", b, Six, 24);
        b.BitCount = 8;
        b.Colors = Six;
        b.ColorsFilled = 256;
        b.OffBits = 54;
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        add("offset inside a full colour table", b, Six, 8);
        b.ClrUsed = 6;
        b.ColorsFilled = 0;
        // Six colours of four bytes end at 54 + 24 = 78, and 62 falls among them.
        b.OffBits = 54 + 8;
        add("offset inside a stated colour table", b, Six, 8);
        b.Compression = BI_RLE8;
        b.Pixels = {0, 3, 3, 4, 5, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 0, 0, 1};
        // The length of run-length data does not follow from the picture's dimensions, so the
        // stated size is what tells how many bytes must fit behind the table.
        b.SizeImage = static_cast<uint32_t>(b.Pixels.size());
        b.OffBits = 54;
        add("RLE8 offset inside the table, data of a stated size", b, Six, 8);
    }
    return v;
}

// Lets GoogleTest name a failing parameter instead of dumping the bytes of the structure.
void PrintTo(const Variant &V, std::ostream *Out)
{
    *Out << V.Name;
}

class BitmapVariant : public testing::TestWithParam<Variant> {};

// The size is asserted first, because a comparison of colours means little when the dimensions are
// wrong.
TEST_P(BitmapVariant, DecodesToTheExactPixels)
{
    const Variant &v = GetParam();
    TBitmap bitmap;
    Load(bitmap, v.File.Build());
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_EQ(Render(bitmap), v.Expected);
    EXPECT_EQ(bitmap.BitmapInfo()->bmiHeader.biBitCount, v.HeldBitCount);
}

// Compares the reloaded colours alone: the saved file may use another depth or compression than
// the one loaded, but it has to look the same, alpha included.
TEST_P(BitmapVariant, SurvivesASaveAndReload)
{
    const Variant &v = GetParam();
    TBitmap bitmap;
    Load(bitmap, v.File.Build());
    TMemoryStream saved;
    bitmap.SaveToStream(saved);
    // Saving leaves the position behind the written data, so it is set back before reading.
    saved.SetPosition(0);
    TBitmap reloaded;
    reloaded.LoadFromStream(saved);
    EXPECT_EQ(Render(reloaded), v.Expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// "2-bit" becomes "2_bit", so two cases whose names differ just in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(AllVariants, BitmapVariant, testing::ValuesIn(Variants()),
                         [](const testing::TestParamInfo<Variant> &Info) {
                             std::string name;
                             for (const char *c = Info.param.Name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(Bitmap, Keeps24BitRowsAsTheyAreInTheFile)
{
    Bmp b;
    b.Width = 5;
    b.Height = 3;
    std::vector<uint32_t> values;
    // Multiples of 0x010203 give the pixels different values in each channel, so swapped channels
    // or shifted rows show up.
    for (uint32_t i = 0; i < 15; ++i)
        values.push_back(i * 0x010203);
    b.Pixels = PackRows(5, 3, 24, values);
    TBitmap bitmap;
    Load(bitmap, b.Build());
    const BITMAPINFOHEADER &h = bitmap.BitmapInfo()->bmiHeader;
    EXPECT_EQ(h.biBitCount, 24);
    // Width 5 needs 15 bytes, padded to 16, so three rows take 48. The comparison below covers the
    // padding and the bottom-up order as well.
    EXPECT_EQ(h.biSizeImage, b.Pixels.size());
    EXPECT_EQ(0, std::memcmp(bitmap.Bits(), b.Pixels.data(), b.Pixels.size()));

    TMemoryStream saved;
    bitmap.SaveToStream(saved);
    // File header, info header and rows, 102 bytes in all: no colour table is written and nothing
    // is added to the rows.
    EXPECT_EQ(saved.Size(), 14 + 40 + 48);
}

TEST(Bitmap, ReadsFromTheStreamsCurrentPosition)
{
    Bmp b;
    b.Pixels = PackRows(3, 2, 24, Six);
    std::vector<uint8_t> bytes(7, 0xEE);
    auto image = b.Build();
    bytes.insert(bytes.end(), image.begin(), image.end());
    TMemoryStream stream;
    bmptest::Fill(stream, bytes);
    // The offsets in a BMP count from its own first byte, so the loader has to add the position
    // where the picture began.
    stream.SetPosition(7);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(Render(bitmap), Six);
}

// A BMP image made in memory for a bitmap hands over its block; every other
// kind of picture is still read out of it.
struct InMemoryImage {
    const char *Name;
    int BitCount;
    std::vector<uint32_t> Colors;
    std::vector<uint32_t> Values;
    // Whether the stream is expected to give up its block, seen by its size falling to 0.
    bool TakenOver;
};

class BitmapFromImageStream : public testing::TestWithParam<InMemoryImage> {};

TEST_P(BitmapFromImageStream, TakesTheRowsOverOnlyWhenTheyNeedNoChange)
{
    const InMemoryImage &c = GetParam();
    Bmp b;
    b.BitCount = static_cast<uint32_t>(c.BitCount);
    b.Colors = c.Colors;
    b.Pixels = PackRows(3, 2, c.BitCount, c.Values);
    const std::vector<uint8_t> image = b.Build();
    // Behind a few bytes, so the rows start at an offset inside the block.
    TBmpImageStream stream(7 + static_cast<int64_t>(image.size()));
    stream.WriteBuffer("\xEE\xEE\xEE\xEE\xEE\xEE\xEE", 7);
    stream.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
    stream.SetPosition(7);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    TMemoryStream plain;
    bmptest::Fill(plain, image);
    // The same image read from an ordinary stream is the reference, which shows that taking the
    // block over does not change the colours.
    TBitmap reference;
    reference.LoadFromStream(plain);
    EXPECT_EQ(Render(bitmap), Render(reference));
    EXPECT_EQ(stream.Size() == 0, c.TakenOver);
}

// The 16-bit rows have to be converted to 24 bits, so their block is of no use to the bitmap and
// stays with the stream.
INSTANTIATE_TEST_SUITE_P(Kinds, BitmapFromImageStream,
                         testing::Values(InMemoryImage{"Rgb24", 24, {}, Six, true},
                                         InMemoryImage{"Indexed8", 8, Six, SixIndices, true},
                                         InMemoryImage{"Rgb16", 16, {}, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 0x4210},
                                                       false}),
                         [](const testing::TestParamInfo<InMemoryImage> &I) { return I.param.Name; });

TEST(Bitmap, AnImageInMemoryWithAnIndexPastItsTableShowsBlackThere)
{
    Bmp b;
    b.BitCount = 8;
    // Two colours for indices up to 5, so four of the six pixels point past the table.
    b.Colors = {R, G};
    b.Pixels = PackRows(3, 2, 8, SixIndices);
    const std::vector<uint8_t> image = b.Build();
    TBmpImageStream stream(static_cast<int64_t>(image.size()));
    stream.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
    stream.SetPosition(0);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    // A short table does not prevent the takeover: the rows are kept as they are and the table is
    // completed instead.
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(Render(bitmap), (std::vector<uint32_t>{R, G, K, K, K, K}));
    // The table is filled up with black, so that a saved copy shows the same.
    EXPECT_EQ(bitmap.BitmapInfo()->bmiHeader.biClrUsed, 256u);
}

TEST(Bitmap, Huffman1DTakesMakeUpCodesAndEndsAtReturnToControl)
{
    const std::string eol = "000000000001";
    Bmp b;
    b.HeaderSize = 64;
    // Wide enough for runs that need make-up codes, which add multiples of 64 to the terminating
    // code that follows them.
    b.Width = 2600;
    b.Height = 3;
    b.BitCount = 1;
    b.Compression = 3;
    b.Colors = {W, K};
    // Bottom row: white 2560 + 40. Middle: white 0, black 1792 + 8, white
    // 768 + 32. Then the return to control: the top row stays white.
    b.Pixels = BitString(eol + "000000011111 00101001" + eol + "00110101 00000001000 000101 011001101 00011011" +
                         eol + eol + eol + eol + eol + eol);
    TBitmap bitmap;
    Load(bitmap, b.Build());
    std::vector<uint32_t> expected(3 * 2600, W);
    // Pixel 2600 is the first of the middle row, where 1792 + 8 = 1800 black pixels stand before
    // 800 white ones.
    std::fill_n(expected.begin() + 2600, 1800, K);
    EXPECT_EQ(Render(bitmap), expected);
}

// A JPEG or PNG picture in the place of the pixels goes to the class that
// the picture-format registry holds for its extension, by its signature.
struct EmbeddedCase {
    const char *Name;
    uint32_t Compression;
    // The first bytes of the embedded data. They decide which format is read, even if Compression
    // names the other one.
    std::string Head;
};

class BitmapEmbedded : public testing::TestWithParam<EmbeddedCase> {
protected:
    // The reader's registration lasts as long as the fixture object, and GoogleTest makes a new
    // one for each test.
    bmptest::TEmbeddedReaderRegistration registration_;
};

TEST_P(BitmapEmbedded, IsReadByTheRegisteredClass)
{
    const EmbeddedCase &c = GetParam();
    Bmp inner;
    inner.Width = 2;
    inner.Height = 3;
    inner.Pixels = PackRows(2, 3, 24, Six);
    const std::vector<uint8_t> picture = bmptest::Embedded(c.Head, inner.Build());
    Bmp outer;
    // Embedded pictures are stored with a bit count of 0, since the depth is a matter of the inner
    // format.
    outer.BitCount = 0;
    outer.Compression = c.Compression;
    outer.Pixels = picture;
    // Only the image size's bytes are the picture.
    outer.SizeImage = static_cast<uint32_t>(picture.size());
    // These bytes are added after SizeImage was set, so a reader that is given everything up to
    // the end of the file would receive too much.
    outer.Pixels.insert(outer.Pixels.end(), 7, 0xEE);
    TBitmap bitmap;
    Load(bitmap, outer.Build());
    EXPECT_EQ(bmptest::TEmbeddedReader::LastData, picture);
    // The embedded picture's size, not the header's.
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(Render(bitmap), Six);
    // The bitmap takes over the picture that was read but remains a TBitmap.
    EXPECT_EQ(bitmap.ClassType(), TBitmap::ClassInfo());
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapEmbedded,
                         testing::Values(EmbeddedCase{"Jpeg", BI_JPEG, bmptest::JpegHead},
                                         EmbeddedCase{"Png", BI_PNG, bmptest::PngHead(2, 3)},
                                         EmbeddedCase{"PngMarkedJpeg", BI_JPEG, bmptest::PngHead(2, 3)}),
                         [](const testing::TestParamInfo<EmbeddedCase> &I) { return I.param.Name; });

// Goes through the failures in turn: no class for the format, a class that yields no bitmap, and a
// class that raises an error itself. The order matters, because each step changes the registry for
// the next.
TEST(Bitmap, AnEmbeddedPictureNeedsARegisteredBitmapClass)
{
    Bmp outer;
    outer.BitCount = 0;
    outer.Compression = BI_PNG;
    outer.Pixels = bmptest::Embedded(bmptest::PngHead(3, 2), Valid24Image());
    // Tries the current outer picture on a new bitmap and returns the error text, or "loaded" if
    // nothing was raised. It captures outer by reference, so the later change to its pixels takes
    // effect.
    const auto message = [&] {
        TBitmap bitmap;
        try {
            Load(bitmap, outer.Build());
        } catch (const EInvalidGraphic &e) {
            EXPECT_TRUE(bitmap.Empty());
            return e.Message();
        }
        return std::string("loaded");
    };
    EXPECT_EQ(message(), "埋め込まれた PNG 画像を読む画像形式が登録されていません");

    class TNotABitmap : public TNullGraphic {
        LUMORA_CREATABLE_CLASS(TNotABitmap, TNullGraphic)
    };
    TPicture::RegisterFileFormat("png", "", TNotABitmap::ClassInfo());
    EXPECT_EQ(message(), "埋め込まれた PNG 画像は TNotABitmap ではビットマップになりません");
    // Removed before the real reader is registered, so that the last step does not meet this class
    // for "png" again.
    TPicture::UnregisterGraphicClass(TNotABitmap::ClassInfo());

    // What the registered class raises passes on.
    bmptest::TEmbeddedReaderRegistration registration;
    // Three bytes are too few for a BMP header. The text expected below is the inner picture's
    // own, with no mention of the embedding.
    outer.Pixels = bmptest::Embedded(bmptest::PngHead(3, 2), {1, 2, 3});
    EXPECT_EQ(message(), "ビットマップ イメージは有効ではありません: データが途中で終わっています");
}

struct Malformed {
    const char *Name;
    std::vector<uint8_t> Bytes;
    // The part of the message after the fixed prefix; the test compares the whole text.
    std::string Reason;
};

// A valid file of 14 + 40 + 24 = 78 bytes. The cases below start from it, and the offsets and cuts
// they use refer to these sizes.
Bmp Valid24()
{
    Bmp b;
    b.Pixels = PackRows(3, 2, 24, Six);
    return b;
}

// Meant for sizes below the current one; a larger Size would append zeros instead.
std::vector<uint8_t> Cut(std::vector<uint8_t> Bytes, size_t Size)
{
    Bytes.resize(Size);
    return Bytes;
}

std::vector<Malformed> MalformedCases()
{
    const std::string truncated = "データが途中で終わっています";
    std::vector<Malformed> m;
    auto add = [&](const char *name, std::vector<uint8_t> bytes, std::string reason) {
        m.push_back(Malformed{name, std::move(bytes), std::move(reason)});
    };
    // Starts from a new valid picture each time, so a case contains just the faults it sets,
    // unlike in Variants, where changes carry over.
    auto with = [](const std::function<void(Bmp &)> &Change) {
        Bmp b = Valid24();
        Change(b);
        return b.Build();
    };
    const auto valid = Valid24().Build();
    add("empty", {}, truncated);
    auto notBm = valid;
    notBm[0] = 'M';
    notBm[1] = 'B';
    add("not BM", notBm, "BM で始まっていません");
    add("file header cut", Cut(valid, 10), truncated);
    add("header size cut", Cut(valid, 16), truncated);
    add("info header cut", Cut(valid, 14 + 30), truncated);
    add("pixels cut by one byte", Cut(valid, valid.size() - 1), truncated);
    add("pixels missing", Cut(valid, 54), truncated);
    add("header size 20", with([](Bmp &b) { b.HeaderSize = 20; }), "ヘッダーの大きさ 20 には対応していません");
    add("header size 0", with([](Bmp &b) { b.HeaderSize = 0; }), "ヘッダーの大きさ 0 には対応していません");
    add("two planes", with([](Bmp &b) { b.Planes = 2; }), "プレーン数 2 には対応していません");
    add("3 bits per pixel", with([](Bmp &b) { b.BitCount = 3; }),
        "3 ビット/ピクセル、圧縮形式 0 には対応していません");
    add("core header at 64 bits", with([](Bmp &b) {
            b.HeaderSize = 12;
            b.BitCount = 64;
        }),
        "64 ビット/ピクセル、圧縮形式 0 には対応していません");
    // The compression promises an embedded picture, but the pixels left from the valid file begin
    // with neither signature.
    add("JPEG compression over plain pixels", with([](Bmp &b) {
            b.BitCount = 0;
            b.Compression = BI_JPEG;
        }),
        "圧縮形式 4 のデータは JPEG でも PNG でもありません");
    // The OS/2 header numbers its compressions differently, so 5 does not mean PNG there.
    add("PNG compression in an OS/2 header", with([](Bmp &b) {
            b.HeaderSize = 64;
            b.Compression = BI_PNG;
        }),
        "24 ビット/ピクセル、圧縮形式 5 には対応していません");
    add("compression 7", with([](Bmp &b) { b.Compression = 7; }),
        "24 ビット/ピクセル、圧縮形式 7 には対応していません");
    add("Huffman 1D at 4 bits in an OS/2 header", with([](Bmp &b) {
            b.HeaderSize = 64;
            b.BitCount = 4;
            b.Compression = 3;
        }),
        "4 ビット/ピクセル、圧縮形式 3 には対応していません");
    // The four masks take 16 bytes, and the cut leaves 14 of them.
    add("four masks cut", Cut(with([](Bmp &b) {
            b.BitCount = 32;
            b.Compression = 6;
            b.Pixels = {};
        }), 14 + 40 + 14),
        truncated);
    add("24-bit bit fields", with([](Bmp &b) { b.Compression = BI_BITFIELDS; }),
        "24 ビット/ピクセル、圧縮形式 3 には対応していません");
    add("RLE8 at 4 bits", with([](Bmp &b) {
            b.BitCount = 4;
            b.Compression = BI_RLE8;
        }),
        "4 ビット/ピクセル、圧縮形式 1 には対応していません");
    add("core header at 16 bits", with([](Bmp &b) {
            b.HeaderSize = 12;
            b.BitCount = 16;
        }),
        "16 ビット/ピクセル、圧縮形式 0 には対応していません");
    add("width 0", with([](Bmp &b) { b.Width = 0; }), "幅 0、高さ 2 は画像の大きさになりません");
    add("height 0", with([](Bmp &b) { b.Height = 0; }), "幅 3、高さ 0 は画像の大きさになりません");
    add("negative width", with([](Bmp &b) { b.Width = -3; }), "幅 -3、高さ 2 は画像の大きさになりません");
    // INT_MIN has no positive counterpart, so negating it to get the number of rows would
    // overflow.
    add("most negative height", with([](Bmp &b) { b.Height = INT_MIN; }),
        "幅 3、高さ -2147483648 は画像の大きさになりません");
    add("core header width 0", with([](Bmp &b) {
            b.HeaderSize = 12;
            b.Width = 0;
        }),
        "幅 0、高さ 2 は画像の大きさになりません");
    // Around 1.8e19 bytes, above the signed 64-bit limit of about 9.2e18, so the size has to be
    // checked without computing the full product first.
    add("size overflows 64 bits of arithmetic", with([](Bmp &b) {
            b.Width = INT_MAX;
            b.Height = INT_MAX;
            b.BitCount = 32;
        }),
        "画像が大きすぎます (2147483647 x 2147483647)");
    // Rows of 60000 bytes times 20000 are 1.2e9 bytes, over the limit of 1073741824. The message
    // gives the height without its sign.
    add("pixels past 1 GiB", with([](Bmp &b) {
            b.Width = 20000;
            b.Height = -20000;
        }),
        "画像が大きすぎます (20000 x 20000)");
    // 48000000 bytes are within the limit, so the refusal has to come from the file holding just
    // 24.
    add("large picture, few bytes", with([](Bmp &b) {
            b.Width = 4000;
            b.Height = 4000;
        }),
        truncated);
    // One past the end of the 78 bytes.
    add("offset past the end", with([](Bmp &b) { b.OffBits = 79; }),
        "ピクセルデータの位置 79 がファイルの外を指しています");
    // Lies behind the headers and is taken at its word, which leaves 23 of the 24 bytes needed.
    add("offset leaving too few pixels", with([](Bmp &b) { b.OffBits = 55; }), truncated);
    // Handled as unsigned; read as a signed number it would be -16 and could slip past a check
    // against the file size.
    add("offset far past the end", with([](Bmp &b) { b.OffBits = 0xFFFFFFF0; }),
        "ピクセルデータの位置 4294967280 がファイルの外を指しています");
    // The offset is passed over in favour of byte 54, and from there the cut leaves 20 of 24
    // bytes.
    add("offset inside the header, pixels cut", Cut(with([](Bmp &b) { b.OffBits = 20; }), 14 + 40 + 20), truncated);
    // The first two masks both contain bit 0x0800.
    add("overlapping bit fields", with([](Bmp &b) {
            b.BitCount = 16;
            b.Compression = BI_BITFIELDS;
            b.Masks[0] = 0xF800;
            b.Masks[1] = 0x0FE0;
            b.Masks[2] = 0x001F;
            b.Pixels = PackRows(3, 2, 16, {0, 0, 0, 0, 0, 0});
        }),
        "ビットフィールドのマスクが不正です");
    // The bits of a mask have to form a single run; these are two runs with a gap of eight bits.
    add("scattered bit field", with([](Bmp &b) {
            b.BitCount = 32;
            b.Compression = BI_BITFIELDS;
            b.Masks[0] = 0x00FF00FF;
            b.Masks[1] = 0x0000FF00;
            b.Pixels = PackRows(3, 2, 32, {0, 0, 0, 0, 0, 0});
        }),
        "ビットフィールドのマスクが不正です");
    add("16-bit mask past 16 bits", with([](Bmp &b) {
            b.BitCount = 16;
            b.Compression = BI_BITFIELDS;
            b.Masks[0] = 0x1F0000;
            b.Pixels = PackRows(3, 2, 16, {0, 0, 0, 0, 0, 0});
        }),
        "ビットフィールドのマスクが不正です");
    add("bit fields cut", Cut(with([](Bmp &b) {
            b.BitCount = 16;
            b.Compression = BI_BITFIELDS;
            b.Pixels = {};
        }), 14 + 40 + 6),
        truncated);

    // Puts the given codes into a 3 x 2 picture with six colours, so a row is full after three
    // pixels and the picture after two rows.
    auto rle8 = [&](std::vector<uint8_t> data) {
        return with([&](Bmp &b) {
            b.BitCount = 8;
            b.Compression = BI_RLE8;
            b.Colors = Six;
            b.Pixels = data;
        });
    };
    auto rle4 = [&](std::vector<uint8_t> data) {
        return with([&](Bmp &b) {
            b.BitCount = 4;
            b.Compression = BI_RLE4;
            b.Colors = Six;
            b.Pixels = data;
        });
    };
    const std::string pastRow = "ランレングスデータが行の端を越えています";
    const std::string pastPicture = "ランレングスデータが画像の外に出ています";
    add("RLE8 run past the row", rle8({4, 1, 0, 1}), pastRow);
    // Each run fits by itself; the check has to count the pixels already in the row.
    add("RLE8 run past the row after pixels", rle8({2, 1, 2, 1, 0, 1}), pastRow);
    add("RLE8 absolute run past the row", rle8({0, 4, 1, 1, 1, 1, 0, 1}), pastRow);
    add("RLE4 run past the row", rle4({4, 0x11, 0, 1}), pastRow);
    add("RLE4 absolute run past the row", rle4({0, 5, 0x11, 0x11, 0x10, 0, 0, 1}), pastRow);
    add("RLE8 rows past the picture", rle8({3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 1}), pastPicture);
    // Reaching the line just above the picture is allowed, as the RLE8 variant without an end code
    // shows. The third end of line goes beyond that.
    add("RLE8 end of line past the picture", rle8({0, 0, 0, 0, 0, 0, 0, 1}), pastPicture);
    add("RLE8 delta past the row", rle8({0, 2, 4, 0, 0, 1}), pastPicture);
    add("RLE8 delta past the picture", rle8({0, 2, 0, 3, 0, 1}), pastPicture);
    // A row offset of 2 leads to the line above the last row, where no pixel may be written.
    add("RLE8 delta to the top, then a run", rle8({0, 2, 0, 2, 1, 1, 0, 1}), pastPicture);
    add("RLE8 ends inside a code", rle8({3, 1, 0}), truncated);
    // One row is still missing when the data stops. With both rows complete the absent end code
    // would be accepted.
    add("RLE8 ends before the picture is done", rle8({3, 1, 0, 0}), truncated);
    add("RLE8 absolute run cut", rle8({0, 3, 1, 2}), truncated);
    add("RLE8 delta cut", rle8({0, 2, 1}), truncated);
    add("RLE8 top-down", with([](Bmp &b) {
            b.BitCount = 8;
            b.Compression = BI_RLE8;
            b.Height = -2;
            b.Colors = Six;
            b.Pixels = {0, 1};
        }),
        "ランレングス圧縮の画像は上から下へ並べられません");

    // The bit count stays at 24 from the valid picture, which together with compression 4 selects
    // RLE24.
    auto rle24 = [&](std::vector<uint8_t> data) {
        return with([&](Bmp &b) {
            b.HeaderSize = 64;
            b.Compression = 4;
            b.Pixels = data;
        });
    };
    add("RLE24 run past the row", rle24({4, 0, 0, 0, 0, 1}), pastRow);
    add("RLE24 run cut", rle24({3, 0, 0}), truncated);
    // Three pixels need nine bytes, and six are there.
    add("RLE24 absolute run cut", rle24({0, 3, 1, 2, 3, 4, 5, 6}), truncated);
    add("RLE24 absolute run past the row", rle24({0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}), pastRow);

    auto huffman = [&](const std::string &bits, int32_t height = 2) {
        return with([&](Bmp &b) {
            b.HeaderSize = 64;
            b.BitCount = 1;
            b.Compression = 3;
            b.Height = height;
            b.Colors = {W, K};
            b.Pixels = BitString(bits);
        });
    };
    // Ten zeros before the 1 are one short of an end-of-line code, and no run has such a code
    // either.
    add("Huffman 1D, no code", huffman("0000000000 1 00000"), "ハフマン符号ではないビット列があります");
    // The code for four white pixels, in a row of three.
    add("Huffman 1D, run past the row", huffman("1011"), pastRow);
    // A make-up code for 64 white pixels, completed by a run of 0: the sum has to be checked and
    // not just the terminating code.
    add("Huffman 1D, make-up run past the row", huffman("11011 00110101"), pastRow);
    // The codes for one full row; nothing follows for the second.
    add("Huffman 1D, cut after a row", huffman("000111 010 000111"), truncated);
    // A make-up code of 11 bits, 3 of them past the end.
    add("Huffman 1D, cut inside a code", huffman("00000001"), truncated);
    add("Huffman 1D, top-down", huffman("000111 010 000111", -2), "ランレングス圧縮の画像は上から下へ並べられません");
    return m;
}

void PrintTo(const Malformed &M, std::ostream *Out)
{
    *Out << M.Name;
}

class BitmapMalformed : public testing::TestWithParam<Malformed> {};

// A failed load must leave the bitmap as it was. It therefore begins with a good picture, which
// has to be unchanged afterwards, and no change may have been announced.
TEST_P(BitmapMalformed, RaisesInvalidGraphicAndKeepsThePicture)
{
    const Malformed &c = GetParam();
    TBitmap bitmap;
    Load(bitmap, Valid24().Build());
    int changes = 0;
    // Connected after the first load, so that just the failing one could be counted.
    bitmap.OnChange = [&](TObject *) { ++changes; };
    try {
        Load(bitmap, c.Bytes);
        FAIL() << "no exception";
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), "ビットマップ イメージは有効ではありません: " + c.Reason);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Render(bitmap), Six);
}

// Names follow the same rule as in AllVariants: punctuation turns into underscores, and the
// results must stay unique.
INSTANTIATE_TEST_SUITE_P(AllCases, BitmapMalformed, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<Malformed> &Info) {
                             std::string name;
                             for (const char *c = Info.param.Name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(Bitmap, LoadFromFileReadsTheFileAndReportsAMissingOne)
{
    const std::string name = "bitmap_test_load.bmp";
    {
        // The inner scope closes the file before the bitmap opens it for reading.
        TFileStream file(name, fmCreate);
        auto bytes = Valid24().Build();
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    TBitmap bitmap;
    bitmap.LoadFromFile(name);
    EXPECT_EQ(Render(bitmap), Six);
    EXPECT_THROW(bitmap.LoadFromFile("bitmap_test_missing.bmp"), EFOpenError);
    // A file that cannot be opened must not cost the bitmap the picture it has.
    EXPECT_EQ(Render(bitmap), Six);
}

TEST(Bitmap, SaveToFileWritesABmpFile)
{
    const std::string name = "bitmap_test_save.bmp";
    TBitmap bitmap;
    Load(bitmap, Valid24().Build());
    bitmap.SaveToFile(name);
    TBitmap reloaded;
    reloaded.LoadFromFile(name);
    EXPECT_EQ(Render(reloaded), Six);
}

TEST(Bitmap, PaletteIsMadeFromTheColourTableAndFreedWithThePicture)
{
    // Counts are compared with this starting value, so palettes alive elsewhere in the process do
    // not disturb the test.
    const int live = LivePaletteCount();
    {
        Bmp b;
        b.BitCount = 8;
        b.ClrUsed = 6;
        b.Colors = Six;
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        TBitmap bitmap;
        Load(bitmap, b.Build());
        HPALETTE palette = bitmap.Palette();
        ASSERT_NE(palette, nullptr);
        // The handle is made on first request and kept; a second one per call would raise the
        // count below.
        EXPECT_EQ(bitmap.Palette(), palette);
        EXPECT_EQ(LivePaletteCount(), live + 1);
        PALETTEENTRY entries[6];
        ASSERT_EQ(GetPaletteEntries(palette, 0, 6, entries), 6u);
        EXPECT_EQ(entries[5].peRed, 0x80);
        EXPECT_EQ(entries[0].peRed, 0xFF);
        EXPECT_EQ(entries[0].peBlue, 0);

        // A new load drops the old picture's palette.
        Load(bitmap, b.Build());
        // The new picture has a colour table too, but its palette is not made until someone asks
        // for it, so the count falls back.
        EXPECT_EQ(LivePaletteCount(), live);
        bitmap.Palette();
        Load(bitmap, Valid24().Build());
        EXPECT_EQ(LivePaletteCount(), live);
        // A 24-bit picture has no colour table to make a palette from.
        EXPECT_EQ(bitmap.Palette(), nullptr);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Bitmap, PaletteSetterTakesOwnershipAndRecoloursTheTable)
{
    const int live = LivePaletteCount();
    {
        Bmp b;
        b.BitCount = 4;
        b.ClrUsed = 6;
        b.Colors = Six;
        b.Pixels = PackRows(3, 2, 4, SixIndices);
        TBitmap bitmap;
        Load(bitmap, b.Build());
        TBitmap shared;
        // From here both bitmaps show the same picture, which makes the change of colours below a
        // test of the sharing as well.
        shared.Assign(&bitmap);

        // LOGPALETTE already contains one entry, so this block has room for three, one more than
        // is used.
        std::vector<uint8_t> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
        auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
        log->palVersion = 0x300;
        log->palNumEntries = 2;
        log->palPalEntry[0] = PALETTEENTRY{0x11, 0x22, 0x33, 0};
        log->palPalEntry[1] = PALETTEENTRY{0x44, 0x55, 0x66, 0};
        HPALETTE first = CreatePalette(log);
        HPALETTE second = CopyPalette(first);
        EXPECT_EQ(LivePaletteCount(), live + 2);
        bitmap.SetPalette(first);
        // The bitmap owns both handles once they are set, so the test must not delete either of
        // them.
        bitmap.SetPalette(second);   // frees the first
        EXPECT_EQ(LivePaletteCount(), live + 1);
        EXPECT_EQ(bitmap.Palette(), second);
        // The palette has two entries, so two colours are replaced and the other four stay as
        // loaded.
        EXPECT_EQ(Render(bitmap), (std::vector<uint32_t>{0x112233, 0x445566, B, W, K, Gray}));
        // The bitmap it shared its picture with keeps its colours.
        EXPECT_EQ(Render(shared), Six);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Bitmap, AssignSharesThePictureAndCopiesThePalette)
{
    const int live = LivePaletteCount();
    {
        TBitmap source;
        Load(source, Valid24().Build());
        TBitmap target;
        int changes = 0;
        target.OnChange = [&](TObject *) { ++changes; };
        target.Assign(&source);
        // Assign announces the change once, not once for each property it alters.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(Render(target), Six);
        // The source may load another picture; the target keeps its own.
        Bmp other;
        other.Width = 1;
        other.Height = 1;
        other.Pixels = PackRows(1, 1, 24, {R});
        Load(source, other.Build());
        EXPECT_EQ(Render(target), Six);

        HPALETTE palette = CopyPalette(nullptr);
        EXPECT_EQ(palette, nullptr);
        // Assigning null clears the bitmap instead of raising an error.
        target.Assign(nullptr);
        EXPECT_TRUE(target.Empty());
        EXPECT_EQ(target.Width(), 0);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Bitmap, AssignRefusesOtherGraphics)
{
    class TOther : public TNullGraphic {
        LUMORA_CLASS(TOther, TNullGraphic)
    } other;
    TBitmap bitmap;
    try {
        bitmap.Assign(&other);
        FAIL();
    } catch (const EConvertError &e) {
        // The message takes both names from the class information, which the local class gets
        // through its macro.
        EXPECT_EQ(e.Message(), "TOther を TBitmap に代入できません");
    }
}

TEST(Bitmap, WidthAndHeightResizeKeepingTheTopLeft)
{
    TBitmap bitmap;
    // The height is still 0, so the bitmap counts as empty although it already remembers its
    // width.
    bitmap.SetWidth(4);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 4);
    bitmap.SetHeight(2);
    EXPECT_FALSE(bitmap.Empty());
    // Once both dimensions are set there are 4 x 2 pixels, and new ones are black.
    EXPECT_EQ(Render(bitmap), std::vector<uint32_t>(8, K));

    Load(bitmap, Valid24().Build());
    bitmap.SetWidth(2);
    // The right column is dropped: R, G, B over W, K, Gray leaves R, G over W, K.
    EXPECT_EQ(Render(bitmap), (std::vector<uint32_t>{R, G, W, K}));
    bitmap.SetHeight(3);
    // The new row appears at the bottom, although BMP stores that row first, so the existing rows
    // have to move in memory.
    EXPECT_EQ(Render(bitmap), (std::vector<uint32_t>{R, G, W, K, K, K}));
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap, EmptyBitmapDrawsAndSavesNothing)
{
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.BitmapInfo(), nullptr);
    TCanvas canvas(2, 2, Bg);
    bitmap.Draw(canvas, TRect{0, 0, 2, 2});
    EXPECT_EQ(canvas.Pixel(1, 1), Bg);
    TMemoryStream stream;
    // Nothing is written, not even a file header, so the stream stays at size 0.
    bitmap.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(Bitmap, IsCreatedThroughItsClass)
{
    std::unique_ptr<TGraphic> graphic = CreateGraphic(TBitmap::ClassInfo());
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->ClassType(), TBitmap::ClassInfo());
    EXPECT_EQ(TBitmap::ClassInfo()->Parent, TGraphic::ClassInfo());
    EXPECT_TRUE(graphic->InheritsFrom(TGraphic::ClassInfo()));
    // TGraphic is a base class that cannot be created; the answer is null, not an exception.
    EXPECT_EQ(CreateGraphic(TGraphic::ClassInfo()), nullptr);
}

}  // namespace
