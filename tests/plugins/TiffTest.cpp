#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"

namespace {

TSpiPlugin &Tiff()
{
    static TSpiPlugin plugin("iftiff");
    return plugin;
}

// libtiff's RGBA decode as the DIB must hold it: grey as the red sample,
// colour as B G R, alpha made straight again.
TTestImage FromReference(const TTestImage &Rgba, int BitCount)
{
    TTestImage out = MakeImage(Rgba.Width, Rgba.Height, BitCount / 8);
    if (BitCount == 8)
        out.Colors = GreyColors();
    for (uint32_t y = 0; y < Rgba.Height; ++y)
        for (uint32_t x = 0; x < Rgba.Width; ++x) {
            const uint8_t *in = Rgba.At(x, y);
            uint8_t *p = out.At(x, y);
            if (BitCount == 8) {
                p[0] = in[0];
                continue;
            }
            const int a = in[3];
            for (int c = 0; c < 3; ++c) {
                int v = in[2 - c];
                if (BitCount == 32)
                    v = a == 0 ? 0 : std::min(255, (v * 255 + a / 2) / a);
                p[c] = uint8_t(v);
            }
            if (BitCount == 32)
                p[3] = uint8_t(a);
        }
    return out;
}

// What the samples say, for pictures whose decode is plain.
TTestImage FromSamples(const TTiffPicture &P, int BitCount)
{
    TTestImage out = MakeImage(P.Width, P.Height, BitCount / 8);
    if (P.Photometric == PHOTOMETRIC_PALETTE) {
        const size_t n = size_t(1) << P.BitsPerSample;
        const bool wide = *std::max_element(P.ColorMap.begin(), P.ColorMap.end()) > 255;
        for (size_t i = 0; i < n; ++i)
            out.Colors.push_back(RGBQUAD{uint8_t(P.ColorMap[2 * n + i] >> (wide ? 8 : 0)),
                                         uint8_t(P.ColorMap[n + i] >> (wide ? 8 : 0)),
                                         uint8_t(P.ColorMap[i] >> (wide ? 8 : 0)), 0});
    } else if (BitCount == 8) {
        out.Colors = GreyColors();
    }
    const int top = (1 << P.BitsPerSample) - 1;
    for (uint32_t y = 0; y < P.Height; ++y)
        for (uint32_t x = 0; x < P.Width; ++x) {
            const uint16_t *s = &P.Samples[(size_t(y) * P.Width + x) * P.SamplesPerPixel];
            uint8_t *p = out.At(x, y);
            if (P.Photometric == PHOTOMETRIC_PALETTE) {
                // Equal entries show the same; the first of them is the index.
                p[0] = uint8_t(std::find(out.Colors.begin(), out.Colors.end(), out.Colors[s[0]]) - out.Colors.begin());
            } else if (BitCount == 8) {
                const int v = s[0] * 255 / top;
                p[0] = uint8_t(P.Photometric == PHOTOMETRIC_MINISWHITE ? 255 - v : v);
            } else {
                // Associated alpha is premultiplied in the file, straight in the DIB.
                const int a = BitCount == 32 ? s[3] : 255;
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(a == 0 ? 0 : s[2 - c] * 255 / a);
                if (BitCount == 32)
                    p[3] = uint8_t(a);
            }
        }
    return out;
}

struct TTiffCase {
    const char *Name;
    TTiffPicture (*Make)();
    int BitCount;
    bool Plain; // the samples alone give the expected pixels
};

std::ostream &operator<<(std::ostream &Out, const TTiffCase &Case)
{
    return Out << Case.Name;
}

TTiffPicture Rgb(uint32_t Width, uint32_t Height)
{
    return MakeTiffPicture(Width, Height, 3, 8, PHOTOMETRIC_RGB);
}

// Every Repeat-th entry repeats, so that one colour has several indices;
// Scale 257 makes a 16-bit map, 1 an old 8-bit one.
TTiffPicture Paletted(uint32_t Width, uint32_t Height, int BitsPerSample, int Scale, int Repeat)
{
    TTiffPicture p = MakeTiffPicture(Width, Height, 1, BitsPerSample, PHOTOMETRIC_PALETTE);
    const int n = 1 << BitsPerSample;
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < n; ++i) {
            const int entry = Repeat > 1 ? i / Repeat : i;
            p.ColorMap.push_back(uint16_t(((entry * (plane + 3) * 7 + plane * 40 + 1) & 255) * Scale));
        }
    return p;
}

// Premultiplied samples whose straight colour comes back exactly: alpha a
// third, two thirds, all or nothing of 255, colours multiples of three.
TTiffPicture Associated()
{
    TTiffPicture p = MakeTiffPicture(13, 9, 4, 8, PHOTOMETRIC_RGB);
    p.ExtraSample = EXTRASAMPLE_ASSOCALPHA;
    for (size_t i = 0; i < p.Samples.size(); i += 4) {
        const int a = int(i / 4 % 4) * 85;
        p.Samples[i + 3] = uint16_t(a);
        for (int c = 0; c < 3; ++c)
            p.Samples[i + size_t(c)] = a == 0 ? 0 : uint16_t(p.Samples[i + size_t(c)] / 3 * 3 * a / 255);
    }
    return p;
}

const TTiffCase TiffCases[] = {
    {"Rgb", [] { return Rgb(31, 9); }, 24, true},
    {"RgbOneColumn", [] { return Rgb(1, 6); }, 24, true},
    {"RgbStrips",
     [] {
         TTiffPicture p = Rgb(17, 150);
         p.RowsPerStrip = 7;
         return p;
     },
     24, true},
    {"RgbPlanar",
     [] {
         TTiffPicture p = Rgb(11, 10);
         p.Planar = PLANARCONFIG_SEPARATE;
         return p;
     },
     24, true},
    {"RgbLzw",
     [] {
         TTiffPicture p = Rgb(23, 40);
         p.Compression = COMPRESSION_LZW;
         p.RowsPerStrip = 5;
         return p;
     },
     24, true},
    {"RgbDeflate",
     [] {
         TTiffPicture p = Rgb(9, 9);
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         return p;
     },
     24, true},
    {"RgbTiled",
     [] {
         TTiffPicture p = Rgb(40, 37);
         p.Tile = 16;
         return p;
     },
     24, true},
    {"Rgb16", [] { return MakeTiffPicture(7, 5, 3, 16, PHOTOMETRIC_RGB); }, 24, false},
    {"RgbJpeg",
     [] {
         TTiffPicture p = Rgb(32, 24);
         p.Compression = COMPRESSION_JPEG;
         p.RowsPerStrip = 8;
         return p;
     },
     24, false},
    {"Grey", [] { return MakeTiffPicture(15, 8, 1, 8, PHOTOMETRIC_MINISBLACK); }, 8, true},
    {"GreyInverted", [] { return MakeTiffPicture(6, 6, 1, 8, PHOTOMETRIC_MINISWHITE); }, 8, true},
    {"Bilevel", [] { return MakeTiffPicture(21, 4, 1, 1, PHOTOMETRIC_MINISBLACK); }, 8, true},
    {"Grey4", [] { return MakeTiffPicture(5, 7, 1, 4, PHOTOMETRIC_MINISBLACK); }, 8, true},
    {"Grey16", [] { return MakeTiffPicture(9, 3, 1, 16, PHOTOMETRIC_MINISBLACK); }, 8, false},
    {"Palette", [] { return Paletted(10, 10, 8, 257, 1); }, 8, true},
    {"Palette4", [] { return Paletted(13, 5, 4, 257, 1); }, 8, true},
    {"Palette1", [] { return Paletted(17, 3, 1, 257, 1); }, 8, true},
    {"PaletteOf8BitValues", [] { return Paletted(6, 6, 8, 1, 1); }, 8, true},
    {"PaletteWithEqualEntries", [] { return Paletted(11, 11, 4, 257, 4); }, 8, true},
    {"Associated", Associated, 32, true},
    {"Unassociated",
     [] {
         TTiffPicture p = MakeTiffPicture(8, 8, 4, 8, PHOTOMETRIC_RGB);
         p.ExtraSample = EXTRASAMPLE_UNASSALPHA;
         for (size_t i = 0; i < p.Samples.size(); i += 4)
             p.Samples[i + 3] = i / 4 % 3 ? 255 : 0;
         return p;
     },
     32, false},
    {"GreyAlpha",
     [] {
         TTiffPicture p = MakeTiffPicture(5, 5, 2, 8, PHOTOMETRIC_MINISBLACK);
         p.ExtraSample = EXTRASAMPLE_ASSOCALPHA;
         for (size_t i = 0; i < p.Samples.size(); i += 2) {
             p.Samples[i + 1] = 255;
         }
         return p;
     },
     32, false},
    {"StoredBottomUp",
     [] {
         TTiffPicture p = Rgb(19, 50);
         p.Orientation = ORIENTATION_BOTLEFT;
         p.RowsPerStrip = 3;
         return p;
     },
     24, false},
    {"StoredBottomUpRightToLeftWithAlpha",
     [] {
         TTiffPicture p = Associated();
         p.Orientation = ORIENTATION_BOTRIGHT;
         p.RowsPerStrip = 2;
         return p;
     },
     32, false},
    {"StoredRightToLeft",
     [] {
         TTiffPicture p = Rgb(7, 30);
         p.Orientation = ORIENTATION_TOPRIGHT;
         p.RowsPerStrip = 4;
         return p;
     },
     24, false},
    {"FirstPageOnly",
     [] {
         TTiffPicture p = Rgb(12, 12);
         p.Pages = 2;
         return p;
     },
     24, true},
};

class TiffPixelsTest : public TLeakCheckedParamTest<TTiffCase> {};

TEST_P(TiffPixelsTest, EqualTheLibrarysOwnDecode)
{
    const TTiffCase &c = GetParam();
    const TTiffPicture picture = c.Make();
    const TBytes file = WriteTiff(picture);
    const TDecoded decoded = Tiff().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, c.BitCount);
    EXPECT_TRUE(decoded.PaddingZero);
    if (picture.Photometric == PHOTOMETRIC_PALETTE) {
        // libtiff gives colours; the DIB's indices must show the same ones.
        const TTestImage reference = FromReference(ReadTiffRgba(file), 24);
        const TTestImage shown = Expand(decoded.Image, 3);
        EXPECT_TRUE(shown == reference) << FirstDifference(shown, reference);
    } else {
        const TTestImage reference = FromReference(ReadTiffRgba(file), c.BitCount);
        EXPECT_TRUE(decoded.Image == reference) << FirstDifference(decoded.Image, reference);
    }
    if (c.Plain) {
        const TTestImage truth = FromSamples(picture, c.BitCount);
        EXPECT_TRUE(decoded.Image == truth) << FirstDifference(decoded.Image, truth);
    }
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffPixelsTest, ::testing::ValuesIn(TiffCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class TiffTest : public TLeakCheckedTest {};

// Rewrites the first directory's width or height entry as a LONG.
TBytes WithTag(TBytes File, uint16_t Tag, uint32_t Value)
{
    EXPECT_EQ(File[0], 'I');
    uint32_t ifd = 0;
    std::memcpy(&ifd, &File[4], 4);
    uint16_t count = 0;
    std::memcpy(&count, &File[ifd], 2);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t *entry = &File[ifd + 2 + 12 * size_t(i)];
        uint16_t tag = 0;
        std::memcpy(&tag, entry, 2);
        if (tag == Tag) {
            const uint16_t type = TIFF_LONG;
            const uint32_t one = 1;
            std::memcpy(entry + 2, &type, 2);
            std::memcpy(entry + 4, &one, 4);
            std::memcpy(entry + 8, &Value, 4);
            return File;
        }
    }
    ADD_FAILURE() << "no tag " << Tag;
    return File;
}

TEST_F(TiffTest, RefusesPicturesBeyondTheBoundAtOnce)
{
    const TBytes small = WriteTiff(Rgb(4, 4));
    const TBytes cases[] = {
        WithTag(small, TIFFTAG_IMAGEWIDTH, 70000),
        WithTag(small, TIFFTAG_IMAGELENGTH, 70000),
        WithTag(WithTag(small, TIFFTAG_IMAGEWIDTH, 30000), TIFFTAG_IMAGELENGTH, 30000),
    };
    for (const TBytes &big : cases) {
        PictureInfo info{};
        EXPECT_EQ(Tiff().PictureInfo(big, info), SPI_NO_MEMORY);
        EXPECT_EQ(Tiff().Picture(big).Result, SPI_NO_MEMORY);
    }
}

TEST_F(TiffTest, RefusesAFileThatClaimsMoreRowsThanItHas)
{
    TTiffPicture p = Rgb(16, 16);
    p.Compression = COMPRESSION_LZW;
    const TBytes lying = WithTag(WriteTiff(p), TIFFTAG_IMAGELENGTH, 4000);
    EXPECT_NE(Tiff().Picture(lying).Result, SPI_SUCCESS);
}

TEST_F(TiffTest, GivesTheDensityInDotsPerInch)
{
    TTiffPicture p = Rgb(4, 4);
    p.ResolutionUnit = RESUNIT_CENTIMETER;
    p.XResolution = 100;
    p.YResolution = 50;
    const TBytes file = WriteTiff(p);
    PictureInfo info{};
    ASSERT_EQ(Tiff().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(info.x_density, 254);
    EXPECT_EQ(info.y_density, 127);
}

TEST_F(TiffTest, KnowsBothByteOrdersAndBigTiff)
{
    for (const char *head : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        TBytes data(head, head + 4);
        EXPECT_NE(Tiff().IsSupported("x", data), 0) << head;
    }
    EXPECT_EQ(Tiff().IsSupported("x", TBytes{'I', 'M', 42, 0}), 0);
}

}
