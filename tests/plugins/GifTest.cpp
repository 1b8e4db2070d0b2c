/*
 * Decodes GIFs made in memory with the ifgif plug-in and compares the result with pixels worked
 * out from the palette indices. One parameterised suite takes its files from the shared
 * TGifPicture writer, the other from the TRawGif writer below, which packs its own LZW stream.
 * Expected and the loop in the raw suite model the right answer, and both turn an index past the
 * table into colour 0. The fixture tests after them patch, cut or oversize files and check the SPI
 * result. The tests share one plug-in object, created at first use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/plugins/PluginChecks.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"

namespace {

TSpiPlugin &Gif()
{
    static TSpiPlugin plugin("ifgif");
    return plugin;
}

// The first frame on a transparent screen, or its indices when it covers the
// screen and has no transparent index.
TTestImage Expected(const TGifPicture &P)
{
    const TGifFrame &f = P.Frames.front();
    const std::vector<RGBQUAD> &colors = f.LocalColors.empty() ? P.Colors : f.LocalColors;
    // The picture grows to hold a frame that sticks out of the screen: a 6 x 5 frame at (2, 1) on
    // a 4 x 4 screen gives max(4, 8) x max(4, 6), so 8 x 6. A 0 x 0 screen takes the frame's size
    // in the same way.
    const int width = std::max(P.ScreenWidth, f.Left + f.Width);
    const int height = std::max(P.ScreenHeight, f.Top + f.Height);
    const auto colorOf = [&](uint8_t Index) { return colors[Index < colors.size() ? Index : 0]; };
    // Indices can stay as an 8-bit picture when each pixel has one. A frame that leaves part of
    // the screen bare, or has a transparent index, needs alpha and takes the 32-bit path below.
    if (f.Left == 0 && f.Top == 0 && f.Width == width && f.Height == height && f.Transparent < 0) {
        TTestImage image = MakeImage(uint32_t(width), uint32_t(height), 1);
        image.Colors = colors;
        for (size_t i = 0; i < f.Indices.size(); ++i)
            image.Pixels[i] = f.Indices[i] < colors.size() ? f.Indices[i] : 0;
        return image;
    }
    TTestImage image = MakeImage(uint32_t(width), uint32_t(height), 4);
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x) {
            const uint8_t index = f.Indices[size_t(y) * f.Width + x];
            // The raw index is tested before colorOf maps it, so transparent index 200 over a
            // 4-entry table still leaves its pixel untouched instead of becoming colour 0.
            if (index == f.Transparent)
                continue;
            const RGBQUAD c = colorOf(index);
            uint8_t *p = image.At(uint32_t(f.Left + x), uint32_t(f.Top + y));
            p[0] = c.rgbBlue, p[1] = c.rgbGreen, p[2] = c.rgbRed, p[3] = 255;
        }
    return image;
}

struct TGifCase {
    const char *Name;
    // A function rather than a picture, so a case is built when its test runs; lambdas without
    // captures convert to this pointer.
    TGifPicture (*Make)();
    int BitCount;
};

std::ostream &operator<<(std::ostream &Out, const TGifCase &Case)
{
    return Out << Case.Name;
}

TGifPicture Single(int Width, int Height, int Colors)
{
    TGifPicture p;
    p.ScreenWidth = Width;
    p.ScreenHeight = Height;
    p.Colors = MakeColors(Colors, 1);
    p.Frames.push_back(MakeGifFrame(0, 0, Width, Height, Colors));
    return p;
}

const TGifCase GifCases[] = {
    {"Opaque", [] { return Single(13, 7, 16); }, 8},
    {"TwoColours", [] { return Single(9, 3, 2); }, 8},
    {"FullPalette", [] { return Single(30, 30, 256); }, 8},
    {"Interlaced",
     [] {
         TGifPicture p = Single(11, 21, 8);
         p.Frames[0].Interlaced = true;
         return p;
     },
     8},
    {"Transparent",
     [] {
         TGifPicture p = Single(17, 5, 16);
         p.Frames[0].Transparent = 3;
         return p;
     },
     32},
    {"TransparentInterlaced",
     [] {
         TGifPicture p = Single(5, 19, 4);
         p.Frames[0].Transparent = 0;
         p.Frames[0].Interlaced = true;
         return p;
     },
     32},
    {"FrameInsideTheScreen",
     [] {
         TGifPicture p;
         p.ScreenWidth = 20;
         p.ScreenHeight = 10;
         p.Colors = MakeColors(8, 2);
         p.Frames.push_back(MakeGifFrame(3, 2, 7, 5, 8));
         return p;
     },
     32},
    {"FrameBeyondTheScreen",
     [] {
         TGifPicture p;
         p.ScreenWidth = 4;
         p.ScreenHeight = 4;
         p.Colors = MakeColors(4, 2);
         p.Frames.push_back(MakeGifFrame(2, 1, 6, 5, 4));
         return p;
     },
     32},
    {"NoScreenSize",
     [] {
         TGifPicture p = Single(6, 6, 4);
         p.ScreenWidth = p.ScreenHeight = 0;
         return p;
     },
     8},
    {"LocalColours",
     [] {
         TGifPicture p = Single(10, 4, 4);
         p.Frames[0].LocalColors = MakeColors(16, 99);
         // The frame is made anew for 16 colours while the global table keeps 4, so a decoder that
         // took the global table would give a different palette.
         p.Frames[0] = [&] {
             TGifFrame f = MakeGifFrame(0, 0, 10, 4, 16);
             f.LocalColors = MakeColors(16, 99);
             return f;
         }();
         return p;
     },
     8},
    {"OnlyTheFirstFrame",
     [] {
         TGifPicture p = Single(8, 8, 4);
         TGifFrame second = MakeGifFrame(0, 0, 8, 8, 4);
         std::fill(second.Indices.begin(), second.Indices.end(), 1);
         p.Frames.push_back(second);
         return p;
     },
     8},
};

class GifPixelsTest : public TLeakCheckedParamTest<TGifCase> {};

TEST_P(GifPixelsTest, FollowFromTheIndices)
{
    const TGifPicture picture = GetParam().Make();
    const TDecoded decoded = Gif().Picture(WriteGif(picture));
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, GetParam().BitCount);
    EXPECT_TRUE(decoded.PaddingZero);
    const TTestImage expected = Expected(picture);
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
}

INSTANTIATE_TEST_SUITE_P(Gif, GifPixelsTest, ::testing::ValuesIn(GifCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A GIF written byte by byte, for what giflib will not write: frames without
// any colour table and LZW code sizes above 8.
struct TRawGif {
    int Width = 0, Height = 0;
    int CodeSize = 8;
    std::vector<RGBQUAD> Colors; // the global table, a power of two entries, or none
    int Transparent = -1;
    bool Interlaced = false;
    std::vector<uint16_t> Indices; // row by row from the top
};

// GIF's LZW: codes packed from the least significant bit, the code width
// growing as the decoder's table reaches it, a clear code when it is full.
TBytes Lzw(int CodeSize, const std::vector<uint16_t> &Indices)
{
    // The clear code follows the 2^CodeSize plain indices, the end code is clear + 1 and new
    // strings start at clear + 2. For CodeSize 8 that is 256, 257 and 258, with codes 9 bits wide
    // at first.
    const uint32_t clear = 1u << CodeSize;
    TBytes packed;
    uint32_t bits = 0;
    int count = 0;
    int width = CodeSize + 1;
    // At most 7 bits wait here when a code of up to 12 bits arrives, so 32 bits are ample. New
    // bits go above the waiting ones, and full bytes leave from the bottom.
    auto put = [&](uint32_t Code) {
        bits |= Code << count;
        count += width;
        while (count >= 8) {
            packed.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    std::map<std::pair<int32_t, uint16_t>, uint32_t> table;
    uint32_t next = clear + 2;
    bool first = true; // the decoder adds nothing for the first code after a clear
    // The width is tested before the caller adds the new string, because the decoder runs one
    // entry behind. With CodeSize 2, codes start at 3 bits and next at 6; the third emit sees next
    // at 8, so the fourth code is 4 bits wide.
    auto emit = [&](uint32_t Code) {
        put(Code);
        if (!first && next == (1u << width) && width < 12)
            ++width;
        first = false;
    };
    put(clear);
    int32_t string = -1;
    for (const uint16_t index : Indices) {
        if (string < 0) {
            string = index;
            continue;
        }
        const auto found = table.find({string, index});
        if (found != table.end()) {
            string = int32_t(found->second);
            continue;
        }
        emit(uint32_t(string));
        table[{string, index}] = next++;
        if (next == 4096) {
            // The clear code must go out before width is reset, since the decoder still reads it
            // at 12 bits. The pending index is not lost: it starts the first string of the new
            // table.
            put(clear);
            width = CodeSize + 1;
            table.clear();
            next = clear + 2;
            first = true;
        }
        string = index;
    }
    if (string >= 0)
        emit(uint32_t(string));
    put(clear + 1);
    if (count > 0)
        packed.push_back(uint8_t(bits));
    TBytes blocks;
    // GIF stores the data in sub-blocks with a length byte in front: 600 packed bytes become
    // blocks of 255, 255 and 90. A length of 0 ends the data.
    for (size_t i = 0; i < packed.size(); i += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - i);
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), packed.begin() + long(i), packed.begin() + long(i + n));
    }
    blocks.push_back(0);
    return blocks;
}

TBytes WriteGif(const TRawGif &P)
{
    TBytes out = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int V) {
        out.push_back(uint8_t(V));
        out.push_back(uint8_t(V >> 8));
    };
    // Finds the power of two that holds Count entries; the header stores its exponent minus one.
    // Four entries give 2 bits and the byte 0x81, 256 give 8 bits and 0x87.
    auto tableBits = [](size_t Count) {
        int bits = 1;
        while ((size_t(1) << bits) < Count)
            ++bits;
        return bits;
    };
    word(P.Width);
    word(P.Height);
    out.push_back(P.Colors.empty() ? 0 : uint8_t(0x80 | (tableBits(P.Colors.size()) - 1)));
    out.push_back(0);
    out.push_back(0);
    for (const RGBQUAD &c : P.Colors) {
        out.push_back(c.rgbRed);
        out.push_back(c.rgbGreen);
        out.push_back(c.rgbBlue);
    }
    // The graphic control extension has to stand before the image it describes. Its flag byte 1
    // switches transparency on, and the index has a single byte, so Transparent must stay below
    // 256 whatever the code size.
    if (P.Transparent >= 0)
        out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(P.Transparent), 0});
    out.push_back(0x2C);
    word(0);
    word(0);
    word(P.Width);
    word(P.Height);
    out.push_back(P.Interlaced ? 0x40 : 0);
    out.push_back(uint8_t(P.CodeSize));
    std::vector<uint16_t> stream;
    std::vector<int> rows;
    if (P.Interlaced) {
        // Interlaced rows are stored in four passes. For 19 rows the order is 0, 8, 16, then 4,
        // 12, then 2, 6, 10, 14, 18, then the odd rows.
        for (const auto &[start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < P.Height; y += step)
                rows.push_back(y);
    } else {
        for (int y = 0; y < P.Height; ++y)
            rows.push_back(y);
    }
    for (int y : rows)
        stream.insert(stream.end(), P.Indices.begin() + long(y) * P.Width,
                      P.Indices.begin() + long(y + 1) * P.Width);
    const TBytes data = Lzw(P.CodeSize, stream);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x3B);
    return out;
}

// Greys from black to white over Count entries.
std::vector<RGBQUAD> Ramp(uint32_t Count)
{
    std::vector<RGBQUAD> colors;
    for (uint32_t i = 0; i < Count; ++i) {
        // Four entries give 0, 85, 170 and 255. A Count of 1 would divide by zero.
        const auto v = uint8_t(i * 255 / (Count - 1));
        colors.push_back(RGBQUAD{v, v, v, 0});
    }
    return colors;
}

// Runs and repeats, so that the codes go through the string table and past
// its end; Top is the largest index.
std::vector<uint16_t> Busy(int Width, int Height, uint32_t Top)
{
    // Dividing x by 3 makes short runs, and the x * y term varies them. Pixel (4, 2) gives 7 + 26
    // + 3 = 36, which a Top of 3 brings down to 0.
    std::vector<uint16_t> indices;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            indices.push_back(uint16_t((uint32_t(x / 3) * 7 + uint32_t(y) * 13 + uint32_t(x * y % 5)) % (Top + 1)));
    return indices;
}

struct TRawGifCase {
    const char *Name;
    TRawGif Picture;
    std::vector<RGBQUAD> Shown; // the colours the indices show
};

std::ostream &operator<<(std::ostream &Out, const TRawGifCase &Case)
{
    return Out << Case.Name;
}

TRawGif Raw(int Width, int Height, int CodeSize, std::vector<RGBQUAD> Colors, uint32_t Top)
{
    TRawGif p;
    p.Width = Width;
    p.Height = Height;
    p.CodeSize = CodeSize;
    p.Colors = std::move(Colors);
    p.Indices = Busy(Width, Height, Top);
    return p;
}

template <class F> TRawGif With(TRawGif P, F Change)
{
    Change(P);
    return P;
}

// Several cases have a Top beyond their colours: CodeSize10Interlaced has indices of up to 20 over
// 16 colours, so 16 to 20 must show colour 0. CodeSize11TableFull has 60000 pixels; the other
// cases have too few to fill the 4096 codes.
const TRawGifCase RawGifCases[] = {
    // No colour table at all: greys over what the code size can index.
    {"NoTable", Raw(16, 16, 8, {}, 255), Ramp(256)},
    {"NoTableCodeSize2", Raw(5, 3, 2, {}, 3), Ramp(4)},
    {"NoTableCodeSize4Transparent", With(Raw(9, 4, 4, {}, 15), [](TRawGif &P) { P.Transparent = 5; }), Ramp(16)},
    {"NoTableCodeSize11", Raw(40, 30, 11, {}, 2047), Ramp(256)},
    // Code sizes that giflib refuses; indices past the table show its first colour.
    {"CodeSize9", Raw(33, 21, 9, MakeColors(256, 3), 511), MakeColors(256, 3)},
    {"CodeSize10Interlaced", With(Raw(12, 19, 10, MakeColors(16, 4), 20), [](TRawGif &P) { P.Interlaced = true; }),
     MakeColors(16, 4)},
    {"CodeSize11", Raw(17, 9, 11, MakeColors(4, 5), 2047), MakeColors(4, 5)},
    {"CodeSize11Transparent", With(Raw(8, 8, 11, MakeColors(8, 6), 9), [](TRawGif &P) { P.Transparent = 2; }),
     MakeColors(8, 6)},
    {"CodeSize11TableFull", Raw(300, 200, 11, MakeColors(2, 7), 1), MakeColors(2, 7)},
};

class RawGifPixelsTest : public TLeakCheckedParamTest<TRawGifCase> {};

TEST_P(RawGifPixelsTest, FollowFromTheIndices)
{
    const TRawGifCase &c = GetParam();
    const TRawGif &p = c.Picture;
    const TDecoded decoded = Gif().Picture(WriteGif(p));
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    const bool opaque = p.Transparent < 0;
    ASSERT_EQ(decoded.Header.biBitCount, opaque ? 8 : 32);
    TTestImage expected = MakeImage(uint32_t(p.Width), uint32_t(p.Height), opaque ? 1 : 4);
    if (opaque)
        expected.Colors = c.Shown;
    for (size_t i = 0; i < p.Indices.size(); ++i) {
        const uint16_t index = p.Indices[i];
        const uint8_t shown = index < c.Shown.size() ? uint8_t(index) : 0;
        if (opaque) {
            expected.Pixels[i] = shown;
        } else if (index != p.Transparent) {
            const RGBQUAD &color = c.Shown[shown];
            uint8_t *out = &expected.Pixels[i * 4];
            out[0] = color.rgbBlue, out[1] = color.rgbGreen, out[2] = color.rgbRed, out[3] = 255;
        }
    }
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
}

INSTANTIATE_TEST_SUITE_P(Gif, RawGifPixelsTest, ::testing::ValuesIn(RawGifCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class GifTest : public TLeakCheckedTest {};

// Drops the frame's local colour table but keeps its 8-bit codes, so that
// indices point past the 4-entry global table.
TBytes WithIndicesPastTheColours(TGifPicture Picture)
{
    // Picture is a copy, so the caller's frame stays without a local table and Expected reads it
    // against the global colours.
    Picture.Frames[0].LocalColors = MakeColors(256, 5);
    TBytes file = WriteGif(Picture);
    // The signature takes 6 bytes, the screen descriptor 7 and a global colour 3, so with 4
    // colours the next block starts at 25.
    size_t descriptor = 6 + 7 + 3 * Picture.Colors.size();
    if (file[descriptor] == 0x21)
        descriptor += 8; // the graphic control extension
    EXPECT_EQ(file[descriptor], 0x2C);
    // Byte 9 of the descriptor holds the flags, and clearing 0x80 says that no local table
    // follows. The 768 bytes of that table, 3 for each of 256 colours, must go too, or they would
    // be read as the code size and pixel data.
    file[descriptor + 9] &= 0x7F;
    file.erase(file.begin() + long(descriptor + 10), file.begin() + long(descriptor + 10 + 768));
    return file;
}

TEST_F(GifTest, MapsIndicesPastTheColourTableToTheFirstColour)
{
    for (int transparent : {-1, 200}) {
        SCOPED_TRACE(transparent);
        TGifPicture picture = Single(16, 16, 4);
        TGifFrame &frame = picture.Frames[0];
        // 17 is odd, so over 256 pixels i * 17 modulo 256 takes each value once. Index 200 thus
        // occurs at exactly one pixel, the transparent one of the second round.
        for (size_t i = 0; i < frame.Indices.size(); ++i)
            frame.Indices[i] = uint8_t(i * 17);
        frame.Transparent = transparent;
        const TDecoded decoded = Gif().Picture(WithIndicesPastTheColours(picture));
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        const TTestImage expected = Expected(picture);
        EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
    }
}

TEST_F(GifTest, RefusesPicturesBeyondTheBoundAtOnce)
{
    TGifPicture huge = Single(4, 4, 4);
    huge.ScreenWidth = 65535;
    huge.ScreenHeight = 65535;
    TGifPicture wide = Single(4, 4, 4);
    // A 4-pixel frame at column 65534 makes the picture 65538 wide though just 4 high, so it must
    // be refused for its width and not for its memory.
    wide.Frames[0].Left = 65534;
    for (const TGifPicture &p : {huge, wide}) {
        const TBytes file = WriteGif(p);
        PictureInfo info{};
        EXPECT_EQ(Gif().PictureInfo(file, info), SPI_NO_MEMORY);
        EXPECT_EQ(Gif().Picture(file).Result, SPI_NO_MEMORY);
    }
}

// Past 11 the codes would not fit 12 bits; data that ends before the first
// row is whole leaves nothing to show.
TEST_F(GifTest, RefusesCodeSizesPastElevenAndDataThatEndsInTheFirstRow)
{
    const TRawGif wide = Raw(8, 8, 11, MakeColors(4, 1), 3);
    const TBytes file = WriteGif(wide);
    // Counted back from the end: one byte of trailer, the data blocks, then the code size byte in
    // front of them.
    const size_t codeSize = file.size() - 1 - Lzw(11, wide.Indices).size() - 1;
    ASSERT_EQ(file[codeSize], 11);
    TBytes twelve = file;
    twelve[codeSize] = 12;
    // The 3-byte block appended below holds two 12-bit codes, the clear code and a single index,
    // so one of the 8 pixels in the first row arrives before the data stops.
    TBytes cut(file.begin(), file.begin() + long(codeSize) + 1);
    cut.insert(cut.end(), {3, file[codeSize + 2], file[codeSize + 3], file[codeSize + 4]});
    for (const TBytes &broken : {twelve, cut})
        EXPECT_EQ(Gif().Picture(broken).Result, SPI_BROKEN_DATA);
}

TEST_F(GifTest, RefusesAFileWithoutFrames)
{
    TGifPicture p = Single(4, 4, 4);
    p.Frames.clear();
    EXPECT_EQ(Gif().Picture(WriteGif(p)).Result, SPI_BROKEN_DATA);
}

TEST_F(GifTest, ShowsTheRowsOfATruncatedFrameBeforeTheCut)
{
    for (bool transparent : {false, true}) {
        TGifPicture p = Single(120, 80, 64);
        // Grey in the table, to fill with; noise, so the data is long.
        p.Colors[3] = RGBQUAD{128, 128, 128, 0};
        // The fixed seed gives both rounds the same noise, and unsigned arithmetic wraps by
        // definition. The top byte is taken because the low bits of such a generator repeat
        // quickly.
        uint32_t seed = 3;
        for (uint8_t &index : p.Frames[0].Indices)
            index = uint8_t(((seed = seed * 1103515245u + 12345u) >> 24) % 64);
        if (transparent)
            p.Frames[0].Transparent = 5;
        const TBytes file = WriteGif(p);
        uint32_t last = 0;
        for (int percent : {30, 60, 90}) {
            SCOPED_TRACE(testing::Message() << (transparent ? "transparent, " : "") << percent << "%");
            const TBytes cut(file.begin(), file.begin() + long(file.size() * size_t(percent) / 100));
            const TDecoded decoded = Gif().Picture(cut);
            ASSERT_EQ(decoded.Result, SPI_SUCCESS);
            EXPECT_EQ(Gif().PictureInfoText(cut), "damaged");
            // Rows missing after the cut hold a fill, index 3 in the 8-bit picture and 0 in the
            // 32-bit one, and KeptRows is told which to expect.
            const uint32_t kept = KeptRows(decoded.Image, Expected(p), transparent ? 0 : 3);
            EXPECT_GT(kept, last);
            EXPECT_LT(kept, 80u);
            last = kept;
        }
    }
    // The first three interlace passes carry the 40 even rows, so half a file leaves gaps
    // throughout the picture instead of a whole upper part, and the cut is refused.
    TGifPicture interlaced = Single(120, 80, 64);
    interlaced.Frames[0].Interlaced = true;
    const TBytes file = WriteGif(interlaced);
    EXPECT_EQ(Gif().Picture(TBytes(file.begin(), file.begin() + long(file.size() / 2))).Result, SPI_BROKEN_DATA);
}

}
