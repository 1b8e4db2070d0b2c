#include <gtest/gtest.h>

#include <cstring>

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
    const int width = std::max(P.ScreenWidth, f.Left + f.Width);
    const int height = std::max(P.ScreenHeight, f.Top + f.Height);
    const auto colorOf = [&](uint8_t Index) { return colors[Index < colors.size() ? Index : 0]; };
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

class GifTest : public TLeakCheckedTest {};

// Drops the frame's local colour table but keeps its 8-bit codes, so that
// indices point past the 4-entry global table.
TBytes WithIndicesPastTheColours(TGifPicture Picture)
{
    Picture.Frames[0].LocalColors = MakeColors(256, 5);
    TBytes file = WriteGif(Picture);
    size_t descriptor = 6 + 7 + 3 * Picture.Colors.size();
    if (file[descriptor] == 0x21)
        descriptor += 8; // the graphic control extension
    EXPECT_EQ(file[descriptor], 0x2C);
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
    wide.Frames[0].Left = 65534;
    for (const TGifPicture &p : {huge, wide}) {
        const TBytes file = WriteGif(p);
        PictureInfo info{};
        EXPECT_EQ(Gif().PictureInfo(file, info), SPI_NO_MEMORY);
        EXPECT_EQ(Gif().Picture(file).Result, SPI_NO_MEMORY);
    }
}

TEST_F(GifTest, RefusesAFrameWithoutColours)
{
    TGifPicture p = Single(4, 4, 4);
    p.Colors.clear();
    EXPECT_EQ(Gif().Picture(WriteGif(p)).Result, SPI_BROKEN_DATA);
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
            const uint32_t kept = KeptRows(decoded.Image, Expected(p), transparent ? 0 : 3);
            EXPECT_GT(kept, last);
            EXPECT_LT(kept, 80u);
            last = kept;
        }
    }
    TGifPicture interlaced = Single(120, 80, 64);
    interlaced.Frames[0].Interlaced = true;
    const TBytes file = WriteGif(interlaced);
    EXPECT_EQ(Gif().Picture(TBytes(file.begin(), file.begin() + long(file.size() / 2))).Result, SPI_BROKEN_DATA);
}

}
