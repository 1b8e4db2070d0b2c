/*
 * Checks the PNG plug-in by describing a picture as raw samples, writing it with libpng and
 * comparing the decoded DIB with one computed from the same samples. PictureOf turns a table row
 * into a picture, WritePng makes the file, and Expected works out colours and alpha without
 * reading the file back. The tests after the table change one property of a file, such as its
 * size, a checksum, its length or its colour chunks, and check the result code or the pixels. They
 * share one loaded plug-in through Png.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <zlib.h>

#include "tests/plugins/PluginChecks.h"
#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"
#include "tests/plugins/TestMetadata.h"

namespace {

// The plug-in is loaded at the first call and then shared by the tests; if loading throws, the
// static stays unset and the next call tries again.
TSpiPlugin &Png()
{
    static TSpiPlugin plugin("ifpng");
    return plugin;
}

// Scales a sample to the full 8-bit range. At 16 bits the divisor is 65535 / 255 = 257 with
// rounding, so 32768 gives 127.502 and then 128; at lower depths 2-bit value 2 gives 2 * 255 / 3 =
// 170.
uint8_t To8(uint16_t V, int BitDepth)
{
    if (BitDepth == 16)
        return uint8_t(std::lround(V / 257.0));
    return uint8_t(V * 255 / ((1 << BitDepth) - 1));
}

// What the DIB must hold, worked out from the samples alone.
TTestImage Expected(const TPngPicture &P)
{
    const int channels = PngChannels(P.ColorType);
    const bool palette = P.ColorType == PNG_COLOR_TYPE_PALETTE;
    // Three sources make the result 32-bit: an alpha channel, palette alpha, or a key colour.
    // Without them, palette and grey pictures stay 8-bit with a colour table, and the rest become
    // 24-bit.
    const bool alpha = (P.ColorType & PNG_COLOR_MASK_ALPHA) || P.PaletteAlpha || P.TransparentKey;
    if (!alpha && (palette || P.ColorType == PNG_COLOR_TYPE_GRAY)) {
        TTestImage image = MakeImage(P.Width, P.Height, 1);
        if (palette) {
            // The table covers all codes the bit depth allows, not just the palette given:
            // Palette8Short has 5 colours, so entries 5 to 255 stay black.
            image.Colors.assign(size_t(1) << P.BitDepth, RGBQUAD{0, 0, 0, 0});
            for (size_t i = 0; i < P.Palette.size(); ++i)
                image.Colors[i] = RGBQUAD{P.Palette[i].rgbBlue, P.Palette[i].rgbGreen, P.Palette[i].rgbRed, 0};
        } else {
            image.Colors = GreyColors();
        }
        for (size_t i = 0; i < image.Pixels.size(); ++i)
            image.Pixels[i] = palette ? uint8_t(P.Samples[i]) : To8(P.Samples[i], P.BitDepth);
        return image;
    }
    TTestImage image = MakeImage(P.Width, P.Height, alpha ? 4 : 3);
    for (uint32_t y = 0; y < P.Height; ++y)
        for (uint32_t x = 0; x < P.Width; ++x) {
            const uint16_t *s = &P.Samples[(size_t(y) * P.Width + x) * channels];
            uint8_t r, g, b, a = 255;
            if (palette) {
                const RGBQUAD &c = P.Palette[s[0]];
                r = c.rgbRed, g = c.rgbGreen, b = c.rgbBlue, a = P.PaletteAlpha ? c.rgbReserved : 255;
            } else if (P.ColorType & PNG_COLOR_MASK_COLOR) {
                r = To8(s[0], P.BitDepth), g = To8(s[1], P.BitDepth), b = To8(s[2], P.BitDepth);
                if (channels == 4)
                    a = To8(s[3], P.BitDepth);
                // The key is matched on the raw samples, before To8, because two different 16-bit
                // samples can become the same 8-bit value and only the exact one is transparent.
                if (P.TransparentKey && s[0] == P.Key[0] && s[1] == P.Key[1] && s[2] == P.Key[2])
                    a = 0;
            } else {
                r = g = b = To8(s[0], P.BitDepth);
                if (channels == 2)
                    a = To8(s[1], P.BitDepth);
                if (P.TransparentKey && s[0] == P.Key[0])
                    a = 0;
            }
            uint8_t *p = image.At(x, y);
            p[0] = b, p[1] = g, p[2] = r;
            if (alpha)
                p[3] = a;
        }
    return image;
}

// PaletteSize is 0 for types without a palette, Transparency asks for palette alpha or a key
// colour depending on ColorType, and BitCount is the DIB depth the decoder must choose.
struct TPngCase {
    const char *Name;
    uint32_t Width, Height;
    int ColorType, BitDepth;
    bool Interlaced;
    int PaletteSize;
    bool Transparency;
    int BitCount;
};

TPngPicture PictureOf(const TPngCase &c)
{
    TPngPicture p = MakePngPicture(c.Width, c.Height, c.ColorType, c.BitDepth, c.PaletteSize);
    p.Interlaced = c.Interlaced;
    if (c.Transparency && c.ColorType == PNG_COLOR_TYPE_PALETTE) {
        p.PaletteAlpha = true;
        // Alpha climbs in steps of 50 and wraps in a byte: entry 0 is fully transparent, entry 5
        // has 250 and entry 6 has 300 - 256 = 44.
        for (size_t i = 0; i < p.Palette.size(); ++i)
            p.Palette[i].rgbReserved = uint8_t(i * 50);
    } else if (c.Transparency) {
        // The key is a sample value the pattern really uses.
        p.TransparentKey = true;
        // Copies the first pixel of the second row, so a keyed case needs a height of at least 2.
        // For Grey2Key that is 977 + 31 = 1008, and 1008 % 4 gives key 0.
        for (int i = 0; i < PngChannels(c.ColorType); ++i)
            p.Key[i] = p.Samples[size_t(c.Width) * PngChannels(c.ColorType) + i];
    }
    return p;
}

std::ostream &operator<<(std::ostream &Out, const TPngCase &Case)
{
    return Out << Case.Name;
}

class PngPixelsTest : public TLeakCheckedParamTest<TPngCase> {};

TEST_P(PngPixelsTest, FollowFromTheSamples)
{
    const TPngPicture picture = PictureOf(GetParam());
    const TDecoded decoded = Png().Picture(WritePng(picture));
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, GetParam().BitCount);
    EXPECT_TRUE(decoded.PaddingZero);
    const TTestImage expected = Expected(picture);
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
}

constexpr int Grey = PNG_COLOR_TYPE_GRAY, GreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA, Rgb = PNG_COLOR_TYPE_RGB,
              Rgba = PNG_COLOR_TYPE_RGBA, Palette = PNG_COLOR_TYPE_PALETTE;

// Odd widths make rows end inside a byte and leave DIB padding: 13 pixels at 1 bit take 2 file
// bytes, and their 13-byte DIB row is padded to 16.
const TPngCase PngCases[] = {
    {"Grey1", 13, 5, Grey, 1, false, 0, false, 8},
    {"Grey2", 17, 4, Grey, 2, false, 0, false, 8},
    {"Grey4", 3, 9, Grey, 4, false, 0, false, 8},
    {"Grey8", 33, 7, Grey, 8, false, 0, false, 8},
    {"Grey16", 5, 5, Grey, 16, false, 0, false, 8},
    {"Grey2Key", 11, 6, Grey, 2, false, 0, true, 32},
    {"Grey8Key", 9, 8, Grey, 8, false, 0, true, 32},
    {"Grey16Key", 7, 3, Grey, 16, false, 0, true, 32},
    {"GreyAlpha8", 10, 10, GreyAlpha, 8, false, 0, false, 32},
    {"GreyAlpha16", 3, 4, GreyAlpha, 16, false, 0, false, 32},
    {"Rgb8", 31, 9, Rgb, 8, false, 0, false, 24},
    {"Rgb8OneColumn", 1, 5, Rgb, 8, false, 0, false, 24},
    {"Rgb16", 7, 7, Rgb, 16, false, 0, false, 24},
    {"Rgb8Key", 6, 6, Rgb, 8, false, 0, true, 32},
    {"Rgb16Key", 5, 4, Rgb, 16, false, 0, true, 32},
    {"Rgba8", 19, 3, Rgba, 8, false, 0, false, 32},
    {"Rgba16", 4, 9, Rgba, 16, false, 0, false, 32},
    {"Palette1", 15, 3, Palette, 1, false, 2, false, 8},
    {"Palette2", 9, 9, Palette, 2, false, 4, false, 8},
    {"Palette4", 21, 5, Palette, 4, false, 16, false, 8},
    {"Palette8", 27, 11, Palette, 8, false, 200, false, 8},
    {"Palette8Short", 7, 7, Palette, 8, false, 5, false, 8},
    {"Palette4Alpha", 13, 4, Palette, 4, false, 10, true, 32},
    {"Palette8Alpha", 8, 8, Palette, 8, false, 6, true, 32},
    {"InterlacedGrey1", 37, 21, Grey, 1, true, 0, false, 8},
    {"InterlacedRgb8", 23, 19, Rgb, 8, true, 0, false, 24},
    {"InterlacedRgba16", 9, 13, Rgba, 16, true, 0, false, 32},
    {"InterlacedPalette4", 11, 17, Palette, 4, true, 16, false, 8},
    {"InterlacedTiny", 1, 1, Rgb, 8, true, 0, false, 24},
};

INSTANTIATE_TEST_SUITE_P(Png, PngPixelsTest, ::testing::ValuesIn(PngCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class PngTest : public TLeakCheckedTest {};

TEST_F(PngTest, RefusesPicturesBeyondTheBoundAtOnce)
{
    const TBytes small = WritePng(MakePngPicture(4, 4, Rgb, 8));
    // The first two sizes break the limit on one side. 20000 x 20000 keeps both sides under 65536,
    // so its refusal has to come from the total size.
    for (auto [w, h] : {std::pair{65536u, 1u}, std::pair{1u, 65536u}, std::pair{20000u, 20000u},
                        std::pair{2000000u, 2000000u}}) {
        SCOPED_TRACE(w);
        const TBytes big = WithPngSize(small, w, h);
        PictureInfo info{};
        EXPECT_EQ(Png().PictureInfo(big, info), SPI_NO_MEMORY);
        EXPECT_EQ(Png().Picture(big).Result, SPI_NO_MEMORY);
    }
    // At the bound itself the picture is made, and then found short of rows.
    EXPECT_EQ(Png().Picture(WithPngSize(small, 65535, 2)).Result, SPI_BROKEN_DATA);
}

TEST_F(PngTest, GivesTheDensityInDotsPerInch)
{
    TPngPicture p = MakePngPicture(4, 4, Rgb, 8);
    // PNG stores dots per metre: 11811 * 0.0254 = 299.9994 and 3937 * 0.0254 = 99.9998, so the
    // expected 300 and 100 hold only with rounding. The DIB header keeps the metric values
    // unchanged.
    p.PhysUnit = PNG_RESOLUTION_METER;
    p.PhysX = 11811;
    p.PhysY = 3937;
    const TBytes file = WritePng(p);
    PictureInfo info{};
    ASSERT_EQ(Png().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(info.x_density, 300);
    EXPECT_EQ(info.y_density, 100);
    const TDecoded decoded = Png().Picture(file);
    EXPECT_EQ(decoded.Header.biXPelsPerMeter, 11811);
    EXPECT_EQ(decoded.Header.biYPelsPerMeter, 3937);
}

TEST_F(PngTest, RefusesABrokenChecksum)
{
    TBytes file = WritePng(MakePngPicture(8, 8, Rgb, 8));
    file[30] ^= 1; // IHDR's CRC
    EXPECT_EQ(Png().Picture(file).Result, SPI_BROKEN_DATA);
}

TEST_F(PngTest, ToleratesAMissingEnd)
{
    const TBytes file = WritePng(MakePngPicture(8, 8, Rgb, 8));
    // The last 12 bytes are the whole IEND chunk: length, type and CRC, with no data. The pixel
    // data before it stays complete.
    const TDecoded cut = Png().Picture(TBytes(file.begin(), file.end() - 12));
    EXPECT_EQ(cut.Result, SPI_SUCCESS);
}

TEST_F(PngTest, TurnsThePictureUprightByItsExif)
{
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB_ALPHA}) {
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << "colour type " << type << ", orientation " << o);
            TPngPicture p = MakePngPicture(7, 12, type, 8, type == PNG_COLOR_TYPE_PALETTE ? 40 : 0);
            p.Exif = ExifOrientationBlock(o, o > 4);
            ExpectUpright(Png(), WritePng(p), Expected(p), o);
        }
    }
}

TEST_F(PngTest, ConvertsAnEmbeddedProfileToSrgb)
{
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        TPngPicture p = MakePngPicture(17, 5, type, 8);
        p.Icc = WideProfile();
        p.Gamma = 1.0; // the profile wins
        const TDecoded decoded = Png().Picture(WritePng(p));
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        const TTestImage expected = ReferenceSrgb(p.Icc, Expected(p));
        EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
    }
}

// sRGB's encoding of a linear-light level.
double SrgbOf(double Linear)
{
    // The straight and the curved part meet near 0.04045. For level 128 the input is 0.502 and the
    // result about 0.737, which is level 188.
    return Linear <= 0.0031308 ? 12.92 * Linear : 1.055 * std::pow(Linear, 1 / 2.4) - 0.055;
}

TEST_F(PngTest, HonoursGammaAndChromaticitiesWithoutAProfile)
{
    const TPngPicture plain = MakePngPicture(16, 4, Rgb, 8);
    const TTestImage stored = Expected(plain);
    auto decode = [](TPngPicture P) { return Png().Picture(WritePng(P)).Image; };

    TPngPicture linear = plain;
    linear.Gamma = 1.0;
    const TTestImage shown = decode(linear);
    ASSERT_EQ(shown.Pixels.size(), stored.Pixels.size());
    for (size_t i = 0; i < stored.Pixels.size(); ++i)
        ASSERT_NEAR(shown.Pixels[i], 255 * SrgbOf(stored.Pixels[i] / 255.0), 2.0) << "sample " << i;

    TPngPicture wide = plain;
    wide.Gamma = 1 / 2.2;
    wide.Chromaticities = {0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
    EXPECT_FALSE(decode(wide) == stored);

    TPngPicture srgb = plain;
    srgb.Srgb = true;
    TPngPicture usual = plain;
    usual.Gamma = 1 / 2.2;
    // These are sRGB's own primaries, and with a gamma of 1 / 2.2 they have to leave the pixels
    // untouched, byte for byte, just like an sRGB chunk.
    usual.Chromaticities = {0.3127, 0.329, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    EXPECT_TRUE(decode(srgb) == stored);
    EXPECT_TRUE(decode(usual) == stored);
}

TEST_F(PngTest, ShowsTheRowsOfATruncatedFileBeforeTheDamage)
{
    for (int type : {Rgb, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_GRAY}) {
        // Noise, so that the pixel data is long enough to cut anywhere.
        TPngPicture p = MakePngPicture(320, 64, type, 8);
        uint32_t seed = 1;
        // The top byte is taken because the low bits of such a generator repeat quickly and would
        // compress. The first sample is 1103527590 >> 24 = 65.
        for (uint16_t &sample : p.Samples)
            sample = uint16_t((seed = seed * 1103515245u + 12345u) >> 24);
        const TBytes file = WritePng(p);
        uint32_t last = 0;
        for (int percent : {30, 60, 90}) {
            SCOPED_TRACE(testing::Message() << "colour type " << type << ", " << percent << "%");
            const TBytes cut(file.begin(), file.begin() + long(file.size() * size_t(percent) / 100));
            const TDecoded decoded = Png().Picture(cut);
            ASSERT_EQ(decoded.Result, SPI_SUCCESS);
            // The text is read after Picture on the same bytes, because the report of damage
            // depends on that decode having run.
            EXPECT_EQ(Png().PictureInfoText(cut), "damaged");
            // Rows that were never decoded are filled with 0 when there is alpha, so they are
            // transparent, and with mid-grey 128 otherwise.
            const uint32_t kept = KeptRows(decoded.Image, Expected(p), type == PNG_COLOR_TYPE_RGB_ALPHA ? 0 : 128);
            // Starting from 0, each longer cut must show strictly more rows than the one before,
            // and never all 64.
            EXPECT_GT(kept, last);
            EXPECT_LT(kept, 64u);
            last = kept;
        }
    }
    // A broken checksum in the pixel data is damage from there on.
    TBytes file = WritePng(MakePngPicture(40, 64, Rgb, 8));
    file[file.size() - 12 - 1] ^= 1; // the IDAT's CRC, before IEND
    EXPECT_EQ(Png().Picture(file).Result, SPI_SUCCESS);
    EXPECT_EQ(Png().PictureInfoText(file), "damaged");
    // Interlaced pixels are scattered until the last pass: nothing to show.
    TPngPicture interlaced = MakePngPicture(40, 64, Rgb, 8);
    interlaced.Interlaced = true;
    const TBytes whole = WritePng(interlaced);
    EXPECT_EQ(Png().Picture(TBytes(whole.begin(), whole.begin() + long(whole.size() / 2))).Result, SPI_BROKEN_DATA);
}

}
