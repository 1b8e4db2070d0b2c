/*
 * Draws DIBs built in memory onto canvases and compares the pixels with values worked out
 * independently here. A picture is described as a BMP, packed into rows, split into an information
 * block and a pixel block, and passed to StretchDIBits through a helper that first sets the
 * stretch mode. Coordinates encoded in the colours show where each drawn pixel came from, and a
 * background colour shows what was left alone. The remaining tests cover the life of palette
 * handles, the state a device context hands back, and resizing a canvas.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "BmpBuilder.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Exception.h"

using bmptest::Bmp;
using bmptest::PackRows;

namespace {

// The three channels differ, so swapped channels show. Source never yields this colour, since its
// red is a multiple of 0x20.
constexpr uint32_t Bg = 0x123456;

// A DIB in memory as a plug-in hands it over: the information block and the
// pixel block, cut out of a BMP file image.
struct TDib {
    std::vector<uint8_t> Info;
    std::vector<uint8_t> Bits;
    // Copies both parts out of the file image, so a TDib owns its memory and can be copied and
    // altered without touching the picture it came from.
    explicit TDib(const Bmp &File)
    {
        auto bytes = File.Build();
        uint32_t off = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | bytes[13] << 24;
        Info.assign(bytes.begin() + 14, bytes.begin() + off);
        Bits.assign(bytes.begin() + off, bytes.end());
    }
    const BITMAPINFO *BitmapInfo() const { return reinterpret_cast<const BITMAPINFO *>(Info.data()); }
};

// A 7 x 5 picture whose every pixel differs: 0xRRGGBB = (x+1)*0x20, (y+1)*0x20, x*5+y.
uint32_t Source(int X, int Y)
{
    // For x up to 6 and y up to 4, red reaches 0xE0, green 0xA0 and blue 34. No channel spills
    // into the next one.
    return static_cast<uint32_t>((X + 1) * 0x20) << 16 | static_cast<uint32_t>((Y + 1) * 0x20) << 8 |
           static_cast<uint32_t>(X * 5 + Y);
}

Bmp Picture(int BitCount = 24, bool TopDown = false)
{
    Bmp b;
    b.Width = 7;
    b.Height = TopDown ? -5 : 5;
    b.BitCount = static_cast<uint32_t>(BitCount);
    std::vector<uint32_t> values;
    // Values are listed from the top row down for either orientation. PackRows gets the flag and
    // orders the stored rows, so both forms show the same picture.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            values.push_back(Source(x, y));
    b.Pixels = PackRows(7, 5, BitCount, values, TopDown);
    return b;
}

int Stretch(TCanvas &Canvas, const TDib &Dib, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc,
            int YSrc, int SrcWidth, int SrcHeight)
{
    // The mode belongs to the device context, so it is set before each draw. COLORONCOLOR picks
    // source pixels instead of averaging them, which lets the tests compare exact colours.
    SetStretchBltMode(Canvas.Handle(), COLORONCOLOR);
    return StretchDIBits(Canvas.Handle(), XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth, SrcHeight,
                         Dib.Bits.data(), Dib.BitmapInfo(), DIB_RGB_COLORS, SRCCOPY);
}

TEST(StretchDIBits, OneToOneCopiesEveryPixelAndNothingElse)
{
    for (bool topDown : {false, true}) {
        TDib dib(Picture(24, topDown));
        TCanvas canvas(10, 8, Bg);
        // The result is the number of rows, 5, even when the source height is passed as -5.
        EXPECT_EQ(Stretch(canvas, dib, 2, 1, 7, 5, 0, 0, 7, topDown ? -5 : 5), 5);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                // The 7 x 5 picture drawn at (2, 1) covers columns 2 to 8 and rows 1 to 5. The
                // rest must keep the background.
                bool inside = x >= 2 && x < 9 && y >= 1 && y < 6;
                ASSERT_EQ(canvas.Pixel(x, y), inside ? Source(x - 2, y - 1) : Bg)
                    << "top-down " << topDown << " at " << x << "," << y;
            }
    }
}

// Nearest neighbour by cell centres: destination cell i shows the source
// cell under its centre.
uint32_t Reference(int X, int Y, int DestWidth, int DestHeight)
{
    // Shrinking to width 3 takes columns 7/6 = 1, 21/6 = 3 and 35/6 = 5. Doubling both sides of
    // the fraction keeps the half-cell centre in whole numbers.
    int sx = static_cast<int>((2 * X + 1) * 7 / (2 * DestWidth));
    int sy = static_cast<int>((2 * Y + 1) * 5 / (2 * DestHeight));
    return Source(sx, sy);
}

TEST(StretchDIBits, StretchesAndShrinksLikeTheReference)
{
    // The sizes cover the plain copy, whole multiples, shrinking, and growing along one axis while
    // the other shrinks.
    const struct {
        int Width, Height;
    } sizes[] = {{7, 5}, {14, 10}, {21, 15}, {3, 2}, {10, 3}, {1, 1}, {4, 13}, {100, 1}};
    for (int bitCount : {24, 32}) {
        TDib dib(Picture(bitCount));
        for (auto size : sizes) {
            TCanvas canvas(size.Width, size.Height, Bg);
            Stretch(canvas, dib, 0, 0, size.Width, size.Height, 0, 0, 7, 5);
            for (int y = 0; y < size.Height; ++y)
                for (int x = 0; x < size.Width; ++x)
                    ASSERT_EQ(canvas.Pixel(x, y), Reference(x, y, size.Width, size.Height))
                        << bitCount << " bits, " << size.Width << "x" << size.Height << " at " << x << "," << y;
        }
    }
}

// Big draws go in bands of rows on several threads; every row of every
// band lands where a small draw would put it.
TEST(StretchDIBits, DrawsABigPictureInBandsLikeASmallOne)
{
    // 2003 is no multiple of 5, so the source rows get 400 or 401 destination rows each and a band
    // that starts one row off is noticed.
    constexpr int Width = 2100, Height = 2003;
    for (int bitCount : {24, 32}) {
        TDib dib(Picture(bitCount));
        TCanvas canvas(Width, Height, Bg);
        Stretch(canvas, dib, 0, 0, Width, Height, 0, 0, 7, 5);
        const uint32_t *pixels = canvas.Pixels();
        // Over four million pixels are compared. Mismatches are counted and checked once, so a
        // failure prints one message.
        int wrong = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                wrong += *pixels++ != Reference(x, y, Width, Height);
        EXPECT_EQ(wrong, 0) << bitCount << " bits, stretched";
    }
    Bmp big;
    big.Width = Width;
    big.Height = Height;
    big.BitCount = 24;
    // Both x and y stay below 4096, so x << 12 ^ y puts them in separate halves of 24 bits and
    // gives every pixel its own colour.
    std::vector<uint32_t> values;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            values.push_back(static_cast<uint32_t>(x) << 12 ^ static_cast<uint32_t>(y));
    big.Pixels = PackRows(Width, Height, 24, values);
    TDib dib(big);
    // The canvas is two rows taller and the picture starts at row 1, so a band running over either
    // end would spoil a background row.
    TCanvas canvas(Width, Height + 2, Bg);
    EXPECT_EQ(Stretch(canvas, dib, 0, 1, Width, Height, 0, 0, Width, Height), Height);
    const uint32_t *pixels = canvas.Pixels();
    int wrong = 0;
    for (int y = 0; y < Height + 2; ++y)
        for (int x = 0; x < Width; ++x) {
            const bool inside = y >= 1 && y <= Height;
            wrong += *pixels++ != (inside ? values[static_cast<size_t>((y - 1) * Width + x)] & 0xFFFFFF : Bg);
        }
    EXPECT_EQ(wrong, 0) << "one to one";
}

TEST(StretchDIBits, ShrinkingAWidePictureSamplesLikeTheReference)
{
    for (int bitCount : {4, 8, 24, 32}) {
        Bmp b;
        b.Width = 61;
        b.Height = 2;
        b.BitCount = static_cast<uint32_t>(bitCount);
        std::vector<uint32_t> values, expected;
        for (uint32_t i = 0; i < 122; ++i) {
            // Four bits can name only 16 entries, so the indices repeat after 15; at 8 bits all
            // 122 pixels have their own index.
            uint32_t index = bitCount == 4 ? i % 16 : i;
            // Up to 8 bits a stored value is an index into the table; above that it is the colour
            // itself. The 32-bit values leave the top byte 0 throughout and are therefore drawn
            // opaque.
            values.push_back(bitCount <= 8 ? index : i * 0x020301);
            expected.push_back(i * 0x020301 & 0xFFFFFF);
        }
        if (bitCount <= 8)
            for (uint32_t i = 0; i < (bitCount == 4 ? 16u : 122u); ++i)
                b.Colors.push_back(i * 0x020301);
        // The general expectation assumes a colour per pixel. With 16 entries pixel 16 shows entry
        // 0 again, so the list is rewritten.
        if (bitCount == 4)
            for (uint32_t i = 0; i < 122; ++i)
                expected[i] = (i % 16) * 0x020301;
        // Gives the table's true length: 16 or 122 entries, and 0 where the pixels hold colours.
        b.ClrUsed = static_cast<uint32_t>(b.Colors.size());
        b.Pixels = PackRows(61, 2, bitCount, values);
        TDib dib(b);
        TCanvas canvas(5, 1, Bg);
        // Five cells over 61 columns have their centres in columns 6, 18, 30, 42 and 54.
        Stretch(canvas, dib, 0, 0, 5, 1, 0, 0, 61, 2);
        // One row shown of two: the centre of the destination row lies on the second.
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(canvas.Pixel(x, 0), expected[static_cast<size_t>(61 + (2 * x + 1) * 61 / 10)])
                << bitCount << " bits at " << x;
    }
}

TEST(StretchDIBits, DoublingMakesTwoByTwoBlocks)
{
    TDib dib(Picture());
    TCanvas canvas(14, 10, Bg);
    // Below, d runs over the four pixels of a block: d % 2 is the step right and d / 2 the step
    // down.
    Stretch(canvas, dib, 0, 0, 14, 10, 0, 0, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int d = 0; d < 4; ++d)
                ASSERT_EQ(canvas.Pixel(2 * x + d % 2, 2 * y + d / 2), Source(x, y));
}

TEST(StretchDIBits, SourceRectangleOfABottomUpPictureCountsFromItsBottom)
{
    // Rows 1 and 2 from the bottom of five are rows 2 and 3 from the top.
    TDib bottomUp(Picture(24, false));
    TCanvas canvas(3, 2, Bg);
    Stretch(canvas, bottomUp, 0, 0, 3, 2, 1, 1, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(canvas.Pixel(x, y), Source(x + 1, y + 2));

    TDib topDown(Picture(24, true));
    TCanvas other(3, 2, Bg);
    // The same source offset of 1 now counts from the top, so rows 1 and 2 appear instead of 2 and
    // 3.
    Stretch(other, topDown, 0, 0, 3, 2, 1, 1, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(other.Pixel(x, y), Source(x + 1, y + 1));
}

TEST(StretchDIBits, NegativeSourceHeightOfATopDownPictureIsNotAMirror)
{
    TDib dib(Picture(24, true));
    TCanvas positive(7, 5, Bg), negative(7, 5, Bg);
    Stretch(positive, dib, 0, 0, 7, 5, 0, 0, 7, 5);
    Stretch(negative, dib, 0, 0, 7, 5, 0, 0, 7, -5);
    // 35 is the whole 7 x 5 raster.
    EXPECT_EQ(std::vector<uint32_t>(positive.Pixels(), positive.Pixels() + 35),
              std::vector<uint32_t>(negative.Pixels(), negative.Pixels() + 35));
    // Equality alone would also hold if both draws were upside down, so one corner is checked
    // against the source.
    EXPECT_EQ(negative.Pixel(0, 0), Source(0, 0));
}

TEST(StretchDIBits, NegativeDestinationSizesMirror)
{
    TDib dib(Picture());
    TCanvas canvas(7, 5, Bg);
    // A width of -7 from x = 7 reaches back over columns 6 to 0, so source column 0 lands in
    // column 6.
    Stretch(canvas, dib, 7, 0, -7, 5, 0, 0, 7, 5);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(canvas.Pixel(x, 0), Source(6 - x, 0));
    TCanvas flipped(7, 5, Bg);
    // The same holds for rows: starting at y = 5 with height -5 puts source row 0 in canvas row 4.
    Stretch(flipped, dib, 0, 5, 7, -5, 0, 0, 7, 5);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(flipped.Pixel(3, y), Source(3, 4 - y));
}

TEST(StretchDIBits, ClipsToTheRasterAndToThePicture)
{
    TDib dib(Picture());
    TCanvas canvas(4, 3, Bg);
    // Starting at (-2, -1) cuts two columns and one row off, so the canvas corner shows source
    // pixel (2, 1). The cut must not shift or rescale the rest.
    Stretch(canvas, dib, -2, -1, 7, 5, 0, 0, 7, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(canvas.Pixel(x, y), Source(x + 2, y + 1));

    // A source rectangle reaching past the picture's right edge draws only
    // what is there.
    TCanvas partial(4, 1, Bg);
    // YSrc 4 counts from the bottom of five rows, which is the top row. Columns 5 and 6 exist; 7
    // and 8 do not, so the last two canvas pixels stay untouched.
    Stretch(partial, dib, 0, 0, 4, 1, 5, 4, 4, 1);
    EXPECT_EQ(partial.Pixel(0, 0), Source(5, 0));
    EXPECT_EQ(partial.Pixel(1, 0), Source(6, 0));
    EXPECT_EQ(partial.Pixel(2, 0), Bg);
    EXPECT_EQ(partial.Pixel(3, 0), Bg);

    // Far outside: nothing drawn, nothing touched.
    TCanvas outside(4, 3, Bg);
    Stretch(outside, dib, 1000000, -1000000, 2000000000, 7, 0, 0, 7, 5);
    Stretch(outside, dib, -2000000000, 0, 7, 5, 0, 0, 7, 5);
    // Sizes at the ends of their range: the arithmetic must not overflow.
    Stretch(outside, dib, -INT_MAX, 0, INT_MAX, 1, INT_MIN, 0, INT_MAX, INT_MIN);
    // INT_MIN has no positive counterpart in an int, and INT_MAX plus a size exceeds one. Edges
    // and magnitudes therefore need a wider type.
    Stretch(outside, dib, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(outside.Pixel(x, y), Bg);
}

TEST(StretchDIBits, RefusesWhatItCannotDrawAndDrawsNothing)
{
    TDib dib(Picture());
    TCanvas canvas(7, 5, Bg);
    const void *bits = dib.Bits.data();
    // Each refusal returns 0. All of them use the same canvas, which is checked once at the end,
    // so a single stray pixel from one of them fails the test.
    EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 7, 5, 0, 0, 7, 5, bits, dib.BitmapInfo(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(canvas.Handle(), 0, 0, 7, 5, 0, 0, 7, 5, nullptr, dib.BitmapInfo(), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    EXPECT_EQ(StretchDIBits(canvas.Handle(), 0, 0, 7, 5, 0, 0, 7, 5, bits, nullptr, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(canvas.Handle(), 0, 0, 7, 5, 0, 0, 7, 5, bits, dib.BitmapInfo(), 1, SRCCOPY), 0);
    // A destination width of 0 counts as nothing to draw, although the picture itself is valid.
    EXPECT_EQ(StretchDIBits(canvas.Handle(), 0, 0, 0, 5, 0, 0, 7, 5, bits, dib.BitmapInfo(), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    // Changes one header field in a copy of the DIB and returns what the draw reports. The copy
    // keeps one bad field from carrying over into the next check.
    auto bad = [&](const std::function<void(BITMAPINFOHEADER &)> &Change) {
        TDib copy = dib;
        Change(reinterpret_cast<BITMAPINFO *>(copy.Info.data())->bmiHeader);
        return StretchDIBits(canvas.Handle(), 0, 0, 7, 5, 0, 0, 7, 5, copy.Bits.data(), copy.BitmapInfo(),
                             DIB_RGB_COLORS, SRCCOPY);
    };
    EXPECT_EQ(bad([](BITMAPINFOHEADER &h) { h.biSize = 12; }), 0);
    EXPECT_EQ(bad([](BITMAPINFOHEADER &h) { h.biBitCount = 2; }), 0);
    EXPECT_EQ(bad([](BITMAPINFOHEADER &h) { h.biCompression = BI_RLE8; }), 0);
    EXPECT_EQ(bad([](BITMAPINFOHEADER &h) { h.biWidth = 0; }), 0);
    EXPECT_EQ(bad([](BITMAPINFOHEADER &h) { h.biWidth = -7; }), 0);
    EXPECT_EQ(bad([](BITMAPINFOHEADER &h) { h.biHeight = 0; }), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(canvas.Pixel(x, y), Bg);
}

uint32_t Pixel555(uint32_t Rgb)
{
    // Keeps the top five bits of each channel: 0x808080 becomes 16, 16, 16, packed as 0x4210.
    return ((Rgb >> 19) & 31) << 10 | ((Rgb >> 11) & 31) << 5 | ((Rgb >> 3) & 31);
}

uint32_t Pixel565(uint32_t Rgb)
{
    // Green keeps six bits here, so 0x808080 becomes 16, 32, 16, packed as 0x8410.
    return ((Rgb >> 19) & 31) << 11 | ((Rgb >> 10) & 63) << 5 | ((Rgb >> 3) & 31);
}

TEST(StretchDIBits, DrawsEveryDepthOneToOne)
{
    constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0, Gray = 0x808080;
    const std::vector<uint32_t> six = {R, G, B, W, K, Gray}, indices = {0, 1, 2, 3, 4, 5};
    // Values are what the pixels store, an index or a packed colour. Expected is what the canvas
    // must show, top row first whether or not the picture is top-down.
    struct Case {
        const char *Name;
        uint32_t HeaderSize, BitCount, Compression;
        std::vector<uint32_t> Masks, Colors, Values;
        bool TopDown;
        std::vector<uint32_t> Expected;
    };
    std::vector<uint32_t> p555, p565, bgr, xbgr, argb;
    for (uint32_t c : six) {
        p555.push_back(Pixel555(c));
        p565.push_back(Pixel565(c));
        // Swaps red and blue and leaves green, so 0xFF0000 is stored as 0x0000FF and the masks
        // must turn it back.
        xbgr.push_back((c & 0xFF) << 16 | (c & 0xFF00) | c >> 16);
    }
    // White has alpha 0 and must vanish into the background. Gray has alpha 0x80: its red becomes
    // (128 * 128 + 18 * 127 + 127) / 255 = 73, the 0x49 of the expected 0x495A6B.
    argb = {R | 0xFF000000, G | 0xFF000000, B | 0xFF000000, W, K | 0xFF000000, Gray | 0x80000000};
    // Gray loses its low bits at 16 bits a pixel. 16 of 31 widens to 0x84 and 32 of 63 to 0x82,
    // hence 0x848484 and 0x848284. Three masks follow a 40-byte header; the cases with an alpha
    // mask use 124 bytes, which hold all four.
    const Case cases[] = {
        {"1-bit", 40, 1, BI_RGB, {}, {K, W}, {1, 0, 1, 0, 1, 0}, false, {W, K, W, K, W, K}},
        {"4-bit", 40, 4, BI_RGB, {}, six, indices, false, six},
        {"8-bit", 40, 8, BI_RGB, {}, six, indices, false, six},
        {"8-bit top-down", 40, 8, BI_RGB, {}, six, indices, true, six},
        {"16-bit 5-5-5", 40, 16, BI_RGB, {}, {}, p555, false, {R, G, B, W, K, 0x848484}},
        {"16-bit 5-6-5", 40, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {}, p565, false, {R, G, B, W, K, 0x848284}},
        {"16-bit 1-5-5-5 alpha", 124, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F, 0x8000}, {},
         {p555[0] | 0x8000, p555[1] | 0x8000, p555[2] | 0x8000, p555[3], 0x8000, p555[5]}, false,
         {R, G, B, Bg, K, Bg}},
        {"24-bit", 40, 24, BI_RGB, {}, {}, six, false, six},
        {"24-bit top-down", 40, 24, BI_RGB, {}, {}, six, true, six},
        {"32-bit", 40, 32, BI_RGB, {}, {}, six, false, six},
        {"32-bit X8B8G8R8", 40, 32, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000}, {}, xbgr, false, six},
        {"32-bit alpha", 124, 32, BI_BITFIELDS, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}, {}, argb, true,
         {R, G, B, Bg, K, 0x495A6B}},
    };
    for (const Case &c : cases) {
        // The width is left at the default of 3, which matches the six values in two rows.
        Bmp b;
        b.HeaderSize = c.HeaderSize;
        b.Height = c.TopDown ? -2 : 2;
        b.BitCount = c.BitCount;
        b.Compression = c.Compression;
        for (size_t i = 0; i < c.Masks.size(); ++i)
            b.Masks[i] = c.Masks[i];
        b.Colors = c.Colors;
        b.ClrUsed = static_cast<uint32_t>(c.Colors.size());
        b.Pixels = PackRows(3, 2, static_cast<int>(c.BitCount), c.Values, c.TopDown);
        TDib dib(b);
        TCanvas canvas(3, 2, Bg);
        EXPECT_EQ(Stretch(canvas, dib, 0, 0, 3, 2, 0, 0, 3, c.TopDown ? -2 : 2), 2) << c.Name;
        EXPECT_EQ(std::vector<uint32_t>(canvas.Pixels(), canvas.Pixels() + 6), c.Expected) << c.Name;
    }
}

TEST(StretchDIBits, IndicesPastAShortTableDrawBlack)
{
    Bmp b;
    b.Width = 3;
    b.Height = 1;
    b.BitCount = 8;
    b.ClrUsed = 2;
    b.Colors = {0xFF0000, 0x00FF00};
    // Index 200 lies far past the two entries. It must not read beyond the table, and it draws
    // black, not the background.
    b.Pixels = PackRows(3, 1, 8, {1, 0, 200});
    TDib dib(b);
    TCanvas canvas(3, 1, Bg);
    Stretch(canvas, dib, 0, 0, 3, 1, 0, 0, 3, 1);
    EXPECT_EQ(canvas.Pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(canvas.Pixel(1, 0), 0xFF0000u);
    EXPECT_EQ(canvas.Pixel(2, 0), 0u);
}

TEST(StretchDIBits, AlphaShowsTheBackgroundWhereThePictureIsTransparent)
{
    Bmp b;
    b.Width = 4;
    b.Height = 1;
    b.BitCount = 32;
    // The top bytes give full, no, half and quarter alpha.
    b.Pixels = PackRows(4, 1, 32, {0xFFFF0000, 0x0000FF00, 0x800000FF, 0x40FFFFFF});
    TDib dib(b);
    // The picture is drawn one to one and then three times as large. Both must blend alike, so
    // pixel k is read at column k * scale.
    for (int scale : {1, 3}) {
        TCanvas canvas(4 * scale, scale, Bg);
        Stretch(canvas, dib, 0, 0, 4 * scale, scale, 0, 0, 4, 1);
        EXPECT_EQ(canvas.Pixel(0, 0), 0xFF0000u);
        EXPECT_EQ(canvas.Pixel(scale, 0), Bg);
        // (c * a + bg * (255 - a) + 127) / 255 per channel.
        EXPECT_EQ(canvas.Pixel(2 * scale, 0), ((0x12 * 127 + 127) / 255) << 16 | ((0x34 * 127 + 127) / 255) << 8 |
                                                  ((0xFF * 128 + 0x56 * 127 + 127) / 255));
        EXPECT_EQ(canvas.Pixel(3 * scale, 0), ((0xFF * 64 + 0x12 * 191 + 127) / 255) << 16 |
                                                  ((0xFF * 64 + 0x34 * 191 + 127) / 255) << 8 |
                                                  ((0xFF * 64 + 0x56 * 191 + 127) / 255));
    }
    // Alpha 0 throughout means the writer left it unset: opaque.
    b.Pixels = PackRows(4, 1, 32, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    // The rule looks at the whole picture: the alpha 0 pixel above was transparent because its
    // neighbours had alpha, while here the same value is opaque.
    TDib unset(b);
    TCanvas canvas(4, 1, Bg);
    Stretch(canvas, unset, 0, 0, 4, 1, 0, 0, 4, 1);
    EXPECT_EQ(canvas.Pixel(1, 0), 0x00FF00u);
    EXPECT_EQ(canvas.Pixel(3, 0), 0xFFFFFFu);
}

TEST(Palettes, AreCountedUntilDeleted)
{
    const int live = LivePaletteCount();
    // LOGPALETTE already contains one entry, so this leaves room for four, of which three are
    // used.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = 3;
    log->palPalEntry[0] = PALETTEENTRY{1, 2, 3, 0};
    log->palPalEntry[1] = PALETTEENTRY{4, 5, 6, 0};
    log->palPalEntry[2] = PALETTEENTRY{7, 8, 9, 0};
    HPALETTE palette = CreatePalette(log);
    ASSERT_NE(palette, nullptr);
    HPALETTE copy = CopyPalette(palette);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, palette);
    EXPECT_EQ(LivePaletteCount(), live + 2);

    // Asked for 0 entries with no buffer, the call reports how many the palette has.
    EXPECT_EQ(GetPaletteEntries(copy, 0, 0, nullptr), 3u);
    PALETTEENTRY entries[3] = {};
    // Five are requested from entry 1 on, but only two remain. They are written from the start of
    // the buffer, so entries[0] is the second colour.
    EXPECT_EQ(GetPaletteEntries(copy, 1, 5, entries), 2u);
    EXPECT_EQ(entries[0].peRed, 4);
    EXPECT_EQ(entries[1].peBlue, 9);
    // A start just past the last entry yields 0.
    EXPECT_EQ(GetPaletteEntries(copy, 3, 1, entries), 0u);

    log->palNumEntries = 0;
    // A palette without entries is still a real handle that counts as live and has to be deleted.
    HPALETTE empty = CreatePalette(log);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GetPaletteEntries(empty, 0, 0, nullptr), 0u);

    EXPECT_TRUE(DeleteObject(palette));
    // A deleted handle is recognised as dead: deleting it again reports failure and copying it
    // below gives null. No palette is created in between.
    EXPECT_FALSE(DeleteObject(palette));
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_EQ(CopyPalette(palette), nullptr);
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
    EXPECT_TRUE(DeleteObject(copy));
    EXPECT_TRUE(DeleteObject(empty));
    // Three palettes were made and three deleted, and the failed calls must not have moved the
    // count.
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Palettes, SelectRealizeAndStretchModeHandBackWhatWasThere)
{
    std::vector<uint8_t> block(sizeof(LOGPALETTE));
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = 1;
    log->palPalEntry[0] = PALETTEENTRY{1, 2, 3, 0};
    HPALETTE first = CreatePalette(log);
    HPALETTE second = CopyPalette(first);
    TCanvas canvas(1, 1);
    // No palette is selected yet, so nothing is realized. After the selection the result is 1, the
    // number of entries in the palette.
    EXPECT_EQ(RealizePalette(canvas.Handle()), 0u);
    EXPECT_EQ(SelectPalette(canvas.Handle(), first, true), nullptr);
    EXPECT_EQ(RealizePalette(canvas.Handle()), 1u);
    // Each selection returns the palette it replaces, which lets a caller put the old one back.
    EXPECT_EQ(SelectPalette(canvas.Handle(), second, true), first);
    EXPECT_EQ(SelectPalette(canvas.Handle(), first, true), second);
    EXPECT_EQ(SelectPalette(nullptr, first, true), nullptr);

    // A new device context starts in mode 1, and each call returns the mode before it.
    EXPECT_EQ(SetStretchBltMode(canvas.Handle(), COLORONCOLOR), 1);
    EXPECT_EQ(SetStretchBltMode(canvas.Handle(), HALFTONE), COLORONCOLOR);
    // An unknown mode returns 0 and changes nothing; the next call still finds HALFTONE.
    EXPECT_EQ(SetStretchBltMode(canvas.Handle(), 99), 0);
    EXPECT_EQ(SetStretchBltMode(canvas.Handle(), COLORONCOLOR), HALFTONE);

    // A palette deleted while selected is gone for the device context too.
    DeleteObject(first);
    EXPECT_EQ(RealizePalette(canvas.Handle()), 0u);
    DeleteObject(second);
}

TEST(Canvas, ResizeKeepsTheTopLeftAndClearFillsTheBackground)
{
    // Only the low 24 bits are kept as the background.
    TCanvas canvas(2, 2, 0xFF123456);
    EXPECT_EQ(canvas.Background(), 0x123456u);
    canvas.Pixels()[0] = 1;
    // In a canvas 2 wide, index 3 is pixel (1, 1). The resize to one row drops it.
    canvas.Pixels()[3] = 4;
    canvas.Resize(3, 1);
    EXPECT_EQ(canvas.Width(), 3);
    EXPECT_EQ(canvas.Height(), 1);
    EXPECT_EQ(canvas.Pixel(0, 0), 1u);
    // The third column is new and is filled with the background.
    EXPECT_EQ(canvas.Pixel(2, 0), 0x123456u);
    // Reading outside the canvas gives 0, not the background colour.
    EXPECT_EQ(canvas.Pixel(5, 5), 0u);
    canvas.SetBackground(0x0000FF);
    canvas.Clear();
    EXPECT_EQ(canvas.Pixel(0, 0), 0x0000FFu);
    // A negative size is taken as 0 and raises nothing.
    canvas.Resize(-1, 5);
    EXPECT_EQ(canvas.Width(), 0);
    // 65536 * 65536 is 2^32 pixels, which does not fit an int, so the size must be checked before
    // it is multiplied there. The failed call leaves the canvas as it was.
    EXPECT_THROW(canvas.Resize(1 << 16, 1 << 16), EOutOfMemory);
    EXPECT_EQ(canvas.Width(), 0);
}

}  // namespace
