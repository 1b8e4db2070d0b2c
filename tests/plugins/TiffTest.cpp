/*
 * Feeds TIFF files built in memory to the iftiff plugin and checks the DIBs it gives back. A
 * picture description (TTiffPicture or TTiffValues) goes through WriteTiff to bytes, the plugin
 * decodes them, and the result is held against libtiff's own decode, against the samples the file
 * was made from, or against pixels worked out by hand. Tables of cases drive the pixel, band and
 * sample tests; single tests after them cover size bounds, damage, orientation, profiles, density
 * and signatures. Damaged files are made by patching a well-formed one, so its samples remain as
 * the truth to compare with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "tests/plugins/PluginChecks.h"
#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"
#include "tests/plugins/TestMetadata.h"

namespace {

// The local static is made on the first call and kept until the program ends, so one plugin object
// serves the tests in whatever order or selection they run.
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
            // Both pictures are read through At, so the two may differ in bytes per pixel: four in
            // the reference, BitCount / 8 in the result.
            const uint8_t *in = Rgba.At(x, y);
            uint8_t *p = out.At(x, y);
            if (BitCount == 8) {
                p[0] = in[0];
                continue;
            }
            // Dividing by alpha undoes the premultiplied colours of libtiff's RGBA output,
            // rounding to nearest: 85 under alpha 170 gives (85 * 255 + 85) / 170 = 128. Alpha 0
            // has no colour to recover and would divide by zero, so it gives black; the cap at 255
            // keeps a colour above its alpha from wrapping in uint8_t.
            const int a = in[3];
            for (int c = 0; c < 3; ++c) {
                // RGBA to BGRA: colour c comes from 2 - c. For 24 bits the value is copied as it
                // stands, with no division.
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
        // A TIFF colour map is three planes of n values, all reds, then all greens, then all
        // blues, so entry i has its blue at 2 * n + i. RGBQUAD starts with blue, hence the
        // reversed order.
        const size_t n = size_t(1) << P.BitsPerSample;
        // The file doesn't say whether its map holds 16-bit or old 8-bit values; one value above
        // 255 settles it for the whole map. A 16-bit map then gives its high byte: 200 * 257 =
        // 51400, and 51400 >> 8 = 200.
        const bool wide = *std::max_element(P.ColorMap.begin(), P.ColorMap.end()) > 255;
        for (size_t i = 0; i < n; ++i)
            out.Colors.push_back(RGBQUAD{uint8_t(P.ColorMap[2 * n + i] >> (wide ? 8 : 0)),
                                         uint8_t(P.ColorMap[n + i] >> (wide ? 8 : 0)),
                                         uint8_t(P.ColorMap[i] >> (wide ? 8 : 0)), 0});
    } else if (BitCount == 8) {
        out.Colors = GreyColors();
    }
    // The largest sample, used to stretch greys to 0..255: a 4-bit 7 gives 7 * 255 / 15 = 119. The
    // division is exact for 1, 4 and 8 bits, but would cut off fractions at 16, and the 16-bit
    // cases are not marked Plain.
    const int top = (1 << P.BitsPerSample) - 1;
    for (uint32_t y = 0; y < P.Height; ++y)
        for (uint32_t x = 0; x < P.Width; ++x) {
            // The samples lie pixel by pixel here even when the file is written in separate
            // planes, so P.Planar plays no part in the index.
            const uint16_t *s = &P.Samples[(size_t(y) * P.Width + x) * P.SamplesPerPixel];
            uint8_t *p = out.At(x, y);
            if (P.Photometric == PHOTOMETRIC_PALETTE) {
                // Equal entries show the same; the first of them is the index.
                p[0] = uint8_t(std::find(out.Colors.begin(), out.Colors.end(), out.Colors[s[0]]) - out.Colors.begin());
            } else if (BitCount == 8) {
                // MINISWHITE stores white as 0, so its values are flipped after scaling: an 8-bit
                // 0 becomes 255.
                const int v = s[0] * 255 / top;
                p[0] = uint8_t(P.Photometric == PHOTOMETRIC_MINISWHITE ? 255 - v : v);
            } else {
                // Associated alpha is premultiplied in the file, straight in the DIB.
                const int a = BitCount == 32 ? s[3] : 255;
                // Colours are taken as 8-bit, without scaling by top, so a 16-bit RGB picture
                // can't be checked here. Opaque pixels come through unchanged, since s * 255 / 255
                // is s.
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(a == 0 ? 0 : s[2 - c] * 255 / a);
                if (BitCount == 32)
                    p[3] = uint8_t(a);
            }
        }
    return out;
}

// Make is a plain function pointer, so the lambdas in the table may capture nothing, and a picture
// is built when its test runs. Leave Plain false where FromSamples can't tell the answer: it knows
// nothing of orientation or JPEG loss, and with BitCount 32 it reads four samples per pixel, which
// grey with alpha doesn't have.
struct TTiffCase {
    const char *Name;
    TTiffPicture (*Make)();
    int BitCount;
    bool Plain; // the samples alone give the expected pixels
};

// GoogleTest prints the parameter of a failing test with this operator; without it the message
// would show the raw bytes of the struct.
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
            // Equal entries come in runs: with Repeat 4, indices 0 to 3 share entry 0 and 4 to 7
            // share entry 1. FromSamples expects the first index of a run, so a stored 6 must be
            // shown as 4.
            const int entry = Repeat > 1 ? i / Repeat : i;
            // The red factor, 3 * 7 = 21, is odd, so all 256 reds of an 8-bit map differ and equal
            // entries come from Repeat alone. Entry 0 has red 1, which Scale 257 lifts to 257:
            // enough for FromSamples to see a 16-bit map even with two entries.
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
        // Alpha runs 0, 85, 170, 255 from pixel to pixel. A colour of 200 is first cut to 198;
        // under alpha 85 it is stored as 198 * 85 / 255 = 66, and 66 * 255 / 85 gives 198 again
        // with no remainder.
        const int a = int(i / 4 % 4) * 85;
        p.Samples[i + 3] = uint16_t(a);
        for (int c = 0; c < 3; ++c)
            p.Samples[i + size_t(c)] = a == 0 ? 0 : uint16_t(p.Samples[i + size_t(c)] / 3 * 3 * a / 255);
    }
    return p;
}

// Names become part of the test names, so each must be unique and made of letters and digits.
const TTiffCase TiffCases[] = {
    {"Rgb", [] { return Rgb(31, 9); }, 24, true},
    {"RgbOneColumn", [] { return Rgb(1, 6); }, 24, true},
    {"RgbStrips",
     [] {
         TTiffPicture p = Rgb(17, 150);
         // 150 rows make 21 strips of 7 and a last one of 3, so a short final strip is covered
         // too.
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
         // Tiles of 16 don't divide 40 x 37: the right column of tiles has 8 columns of the
         // picture and the bottom row 5 rows, the rest being fill that must not show.
         p.Tile = 16;
         return p;
     },
     24, true},
    {"Rgb16", [] { return MakeTiffPicture(7, 5, 3, 16, PHOTOMETRIC_RGB); }, 24, false},
    {"RgbJpeg",
     [] {
         TTiffPicture p = Rgb(32, 24);
         p.Compression = COMPRESSION_JPEG;
         // JPEG works in blocks of 8 rows, so the strip height is a multiple of 8; 24 rows make
         // three strips.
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
         // Pixels 0, 3, 6 and so on are transparent, the others opaque. With just these two
         // alphas, multiplying by alpha and dividing again keeps the opaque colours exact.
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
             // Full alpha leaves premultiplied and straight grey equal, so the random-looking
             // choice of associated alpha doesn't alter the greys.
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
    // One strip of the whole picture, as most writers save: read band by band.
    {"GreyDeflateOneStrip",
     [] {
         TTiffPicture p = MakeTiffPicture(40, 300, 1, 8, PHOTOMETRIC_MINISBLACK);
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         return p;
     },
     8, true},
    {"Grey16DeflateOneStrip",
     [] {
         TTiffPicture p = MakeTiffPicture(33, 150, 1, 16, PHOTOMETRIC_MINISBLACK);
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         return p;
     },
     8, false},
    {"PaletteLzwOneStrip",
     [] {
         TTiffPicture p = Paletted(21, 130, 4, 257, 1);
         p.Compression = COMPRESSION_LZW;
         return p;
     },
     8, true},
    {"RgbPlanarDeflateOneStrip",
     [] {
         TTiffPicture p = Rgb(12, 200);
         p.Planar = PLANARCONFIG_SEPARATE;
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         return p;
     },
     24, true},
    {"AssociatedPlanarDeflateOneStrip",
     [] {
         TTiffPicture p = Associated();
         p.Planar = PLANARCONFIG_SEPARATE;
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         return p;
     },
     32, true},
    {"GreyAlphaPlanarOneStrip",
     [] {
         TTiffPicture p = MakeTiffPicture(7, 90, 2, 8, PHOTOMETRIC_MINISBLACK);
         p.ExtraSample = EXTRASAMPLE_UNASSALPHA;
         p.Planar = PLANARCONFIG_SEPARATE;
         return p;
     },
     32, false},
    {"RgbJpegOneStrip",
     [] {
         TTiffPicture p = Rgb(40, 136);
         p.Compression = COMPRESSION_JPEG;
         return p;
     },
     24, false},
    {"StoredRightToLeftDeflateOneStrip",
     [] {
         TTiffPicture p = Rgb(9, 70);
         p.Orientation = ORIENTATION_TOPRIGHT;
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         return p;
     },
     24, false},
    {"StoredBottomUpLzwOneStrip",
     [] {
         TTiffPicture p = Associated();
         p.Orientation = ORIENTATION_BOTLEFT;
         p.Compression = COMPRESSION_LZW;
         return p;
     },
     32, false},
    // Strips taller than a band, and strips small enough for whole ones.
    {"RgbLzwTallStrips",
     [] {
         TTiffPicture p = Rgb(9, 300);
         p.Compression = COMPRESSION_LZW;
         p.RowsPerStrip = 100;
         return p;
     },
     24, true},
    {"RgbSmallStrips",
     [] {
         TTiffPicture p = Rgb(5, 300);
         p.RowsPerStrip = 4;
         return p;
     },
     24, true},
    {"FirstPageOnly",
     [] {
         TTiffPicture p = Rgb(12, 12);
         // The expected picture has the size and samples of one page, so a decode that went on to
         // the second, or joined the two, would not match.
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
    // libtiff's RGBA output has already looked the indices up, so the DIB is expanded through its
    // own colour table to BGR and compared as colours. Comparing indices with it would mean
    // nothing.
    if (picture.Photometric == PHOTOMETRIC_PALETTE) {
        // libtiff gives colours; the DIB's indices must show the same ones.
        const TTestImage reference = FromReference(ReadTiffRgba(file), 24);
        const TTestImage shown = Expand(decoded.Image, 3);
        EXPECT_TRUE(shown == reference) << FirstDifference(shown, reference);
    } else {
        const TTestImage reference = FromReference(ReadTiffRgba(file), c.BitCount);
        EXPECT_TRUE(decoded.Image == reference) << FirstDifference(decoded.Image, reference);
    }
    // A second opinion that owes nothing to libtiff's colour conversion. For palettes it also
    // checks the indices, which the comparison above can't see.
    if (c.Plain) {
        const TTestImage truth = FromSamples(picture, c.BitCount);
        EXPECT_TRUE(decoded.Image == truth) << FirstDifference(decoded.Image, truth);
    }
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffPixelsTest, ::testing::ValuesIn(TiffCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The values are listed pixel by pixel, and the height follows from their number: 12 values, 3
// wide with 4 samples, make one row. The divisions drop a remainder, so a list must hold whole
// rows. Any picture with more than one sample is taken as RGB; grey with alpha has to set
// Photometric itself.
TTiffValues Values(uint32_t Width, int Samples, int Bits, int Format, std::vector<double> Values)
{
    TTiffValues p;
    p.Width = Width;
    p.Height = uint32_t(Values.size() / Width / size_t(Samples));
    p.SamplesPerPixel = Samples;
    p.BitsPerSample = Bits;
    p.SampleFormat = Format;
    p.Photometric = Samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    // Moved last, because the height above is worked out from its size.
    p.Values = std::move(Values);
    return p;
}

// P is a copy, so a table entry can change a few fields of a picture within one expression and
// hand back the result.
template <class F> TTiffValues With(TTiffValues P, F Change)
{
    Change(P);
    return P;
}

struct TBandCase {
    const char *Name;
    TBytes (*Make)();
};

std::ostream &operator<<(std::ostream &Out, const TBandCase &Case)
{
    return Out << Case.Name;
}

TBytes OneStrip(uint32_t Width, uint32_t Height, int Samples, int Planar, int Compression)
{
    TTiffPicture p = MakeTiffPicture(Width, Height, Samples, 8, Samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    p.Planar = Planar;
    p.Compression = Compression;
    return WriteTiff(p);
}

// Each picture has 640 rows, enough for many bands, while its strips are one or two. The test
// looks at progress and not at pixels, so their content is free.
const TBandCase BandCases[] = {
    {"GreyDeflateOneStrip", [] { return OneStrip(64, 640, 1, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE); }},
    {"RgbLzwOneStrip", [] { return OneStrip(16, 640, 3, PLANARCONFIG_CONTIG, COMPRESSION_LZW); }},
    {"RgbPlanarDeflateOneStrip", [] { return OneStrip(16, 640, 3, PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE); }},
    {"RgbDeflateTallStrips",
     [] {
         TTiffPicture p = Rgb(16, 640);
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         // Two strips of 320 rows: progress reported once per strip would give a single call
         // between start and end.
         p.RowsPerStrip = 320;
         return WriteTiff(p);
     }},
    {"Grey12OneStrip",
     [] {
         TTiffValues p = Values(16, 1, 12, SAMPLEFORMAT_UINT, std::vector<double>(16 * 640, 1000));
         p.Compression = COMPRESSION_ADOBE_DEFLATE;
         return WriteTiff(p);
     }},
};

class TiffBandsTest : public TLeakCheckedParamTest<TBandCase> {};

// A strip is no reason to read the whole picture at once: the decode goes
// band by band, reporting progress as it goes, so that its memory stays
// within the DIB and one band.
TEST_P(TiffBandsTest, ReportProgressWhateverTheStripLayout)
{
    const TBytes file = GetParam().Make();
    int between = 0;
    const TDecoded decoded = Tiff().Picture(file, [&](int32_t Num, int32_t Denom) {
        // Counts the calls strictly between start and end, so a report of 0 or of the full amount
        // doesn't help. Returning 0 lets the decode go on.
        between += Num > 0 && Num < Denom;
        return 0;
    });
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // Twenty steps inside 640 rows mean a report about every 30 rows, which a decode taking a
    // whole strip at once can't give.
    EXPECT_GE(between, 20);
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffBandsTest, ::testing::ValuesIn(BandCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct TSamplesCase {
    const char *Name;
    TTiffValues Picture;
    int Channels;                // of the DIB: 1 grey, 3 BGR, 4 BGRA
    std::vector<uint8_t> Pixels; // top-down
};

std::ostream &operator<<(std::ostream &Out, const TSamplesCase &Case)
{
    return Out << Case.Name;
}

// In the table below NaN has to come out as 0, as a negative value does.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Whole numbers scale from their full range, rounded; floats from 0 to 1,
// anything outside (and NaN) clamped.
const TSamplesCase SamplesCases[] = {
    {"Grey12", Values(4, 1, 12, SAMPLEFORMAT_UINT, {0, 4095, 2048, 1, 4094, 100, 3000, 2047}), 1,
     {0, 255, 128, 0, 255, 6, 187, 127}},
    {"GreyInverted12",
     With(Values(4, 1, 12, SAMPLEFORMAT_UINT, {0, 4095, 2048, 100}),
          [](TTiffValues &P) { P.Photometric = PHOTOMETRIC_MINISWHITE; }),
     1, {255, 0, 127, 249}},
    {"Rgb12Deflate",
     With(Values(3, 3, 12, SAMPLEFORMAT_UINT, {4095, 0, 0, 0, 2048, 0, 100, 3000, 4095}),
          [](TTiffValues &P) { P.Compression = COMPRESSION_ADOBE_DEFLATE; }),
     3, {0, 0, 255, 0, 128, 0, 255, 187, 6}},
    {"Grey24", Values(3, 1, 24, SAMPLEFORMAT_UINT, {16777215, 8388608, 65793}), 1, {255, 128, 1}},
    {"Grey32", Values(4, 1, 32, SAMPLEFORMAT_UINT, {0, 4294967295, 2147483648, 16777216}), 1, {0, 255, 128, 1}},
    {"Grey32BigEndian",
     With(Values(2, 1, 32, SAMPLEFORMAT_UINT, {4294967295, 2147483648}), [](TTiffValues &P) { P.BigEndian = true; }),
     1, {255, 128}},
    {"GreyHalf", Values(8, 1, 16, SAMPLEFORMAT_IEEEFP, {0, 1, 0.5, -1, 2, NaN, 0.25, 0.125}), 1,
     {0, 255, 128, 0, 255, 0, 64, 32}},
    {"GreyHalfBigEndian",
     With(Values(3, 1, 16, SAMPLEFORMAT_IEEEFP, {0.5, 1, 0.25}), [](TTiffValues &P) { P.BigEndian = true; }), 1,
     {128, 255, 64}},
    {"RgbFloatPlanar",
     With(Values(2, 3, 32, SAMPLEFORMAT_IEEEFP, {1, 0.5, 0, 0.2, 0.4, 0.6}),
          [](TTiffValues &P) { P.Planar = PLANARCONFIG_SEPARATE; }),
     3, {0, 128, 255, 153, 102, 51}},
    {"GreyDouble", Values(3, 1, 64, SAMPLEFORMAT_IEEEFP, {0.75, 1.5, 0.0039}), 1, {191, 255, 1}},
    // Straight alpha stays as it is; premultiplied colours are divided out.
    {"RgbaFloatStraight",
     With(Values(3, 4, 32, SAMPLEFORMAT_IEEEFP, {1, 0.5, 0, 1, 1, 1, 1, 0, 0.4, 0.2, 1, 0.6}),
          [](TTiffValues &P) { P.ExtraSample = EXTRASAMPLE_UNASSALPHA; }),
     4, {0, 128, 255, 255, 0, 0, 0, 0, 255, 51, 102, 153}},
    {"RgbaFloatPremultiplied",
     With(Values(2, 4, 32, SAMPLEFORMAT_IEEEFP, {0.2, 0.1, 0.6, 0.6, 0.5, 0.5, 0.5, 1}),
          [](TTiffValues &P) { P.ExtraSample = EXTRASAMPLE_ASSOCALPHA; }),
     4, {255, 43, 85, 153, 128, 128, 128, 255}},
    {"GreyAlphaHalfPlanar",
     With(Values(2, 2, 16, SAMPLEFORMAT_IEEEFP, {0.5, 1, 1, 0.5}),
          [](TTiffValues &P) {
              // Values makes a two-sample picture RGB, so grey is set here. The list stays in
              // pixel order although the file has separate planes: 0.5 with alpha 1, then 1 with
              // alpha 0.5.
              P.Photometric = PHOTOMETRIC_MINISBLACK;
              P.ExtraSample = EXTRASAMPLE_UNASSALPHA;
              P.Planar = PLANARCONFIG_SEPARATE;
          }),
     4, {128, 128, 128, 255, 255, 255, 255, 128}},
};

class TiffSamplesTest : public TLeakCheckedParamTest<TSamplesCase> {};

// The expected bytes follow from value * 255 / full range, rounded: a 12-bit 2047 is 127.47 and
// gives 127, while 2048 is 127.53 and gives 128. Premultiplied floats are divided first: 0.1 under
// alpha 0.6 is 42.5 of 255 and gives 43, and the alpha itself gives 153.
TEST_P(TiffSamplesTest, AreScaledToEightBits)
{
    const TSamplesCase &c = GetParam();
    const TDecoded decoded = Tiff().Picture(WriteTiff(c.Picture));
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, c.Channels * 8);
    TTestImage expected = MakeImage(c.Picture.Width, c.Picture.Height, c.Channels);
    // Replaces the whole buffer, so a case must list Width x Height x Channels bytes, in BGR order
    // for colour.
    expected.Pixels = c.Pixels;
    if (c.Channels == 1)
        expected.Colors = GreyColors();
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffSamplesTest, ::testing::ValuesIn(SamplesCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class TiffTest : public TLeakCheckedTest {};

// The first two files are 70000 by 4 pixels, or 4 by 70000, small in area, so it is the long side
// that must be refused. The third has shorter sides but 900 million pixels. Reading the
// information and decoding must give the same answer.
TEST_F(TiffTest, RefusesPicturesBeyondTheBoundAtOnce)
{
    const TBytes small = WriteTiff(Rgb(4, 4));
    const TBytes cases[] = {
        WithTiffTag(small, TIFFTAG_IMAGEWIDTH, 70000),
        WithTiffTag(small, TIFFTAG_IMAGELENGTH, 70000),
        WithTiffTag(WithTiffTag(small, TIFFTAG_IMAGEWIDTH, 30000), TIFFTAG_IMAGELENGTH, 30000),
    };
    for (const TBytes &big : cases) {
        PictureInfo info{};
        EXPECT_EQ(Tiff().PictureInfo(big, info), SPI_NO_MEMORY);
        EXPECT_EQ(Tiff().Picture(big).Result, SPI_NO_MEMORY);
    }
}

TEST_F(TiffTest, ShowsTheRowsOfAFileThatClaimsMoreRowsThanItHas)
{
    TTiffPicture p = Rgb(16, 16);
    p.Compression = COMPRESSION_LZW;
    const TBytes lying = WithTiffTag(WriteTiff(p), TIFFTAG_IMAGELENGTH, 4000);
    const TDecoded decoded = Tiff().Picture(lying);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // The height stays as claimed; the 16 rows the file really has must be among those shown, and
    // the text information reports the damage.
    EXPECT_EQ(decoded.Image.Height, 4000u);
    EXPECT_EQ(Tiff().PictureInfoText(lying), "damaged");
    EXPECT_GE(KeptRows(decoded.Image, FromSamples(p, 24)), 16u);
}

// A file whose directory comes first, as many scanners write them, cut at
// Percent of its strips: the strips after lie past the end, and the strip
// at the cut has half its bytes.
TBytes CutInStrips(TBytes File, int Percent)
{
    // The header keeps the offset of the first directory at byte 4. Numbers are copied without
    // swapping, so this works on a little-endian file and machine.
    uint32_t ifd = 0;
    std::memcpy(&ifd, &File[4], 4);
    uint16_t count = 0;
    std::memcpy(&count, &File[ifd], 2);
    // libtiff writes either array as SHORTs when its values fit.
    struct TArray {
        uint32_t At = 0;
        size_t Width = 4;
        // The low bytes come first, so copying 2 bytes into a zeroed 32-bit value reads a SHORT
        // correctly. Set likewise writes the low Width bytes and would drop anything above 65535
        // from a SHORT.
        uint32_t Get(const TBytes &F, uint32_t I) const
        {
            uint32_t v = 0;
            std::memcpy(&v, &F[At + Width * I], Width);
            return v;
        }
        void Set(TBytes &F, uint32_t I, uint32_t V) const { std::memcpy(&F[At + Width * I], &V, Width); }
    } offsets, counts;
    uint32_t strips = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag at 0, type at 2,
        // number of values at 4, and at 8 the values or their offset.
        const uint8_t *entry = &File[ifd + 2 + 12 * size_t(i)];
        uint16_t tag = 0, type = 0;
        std::memcpy(&tag, entry, 2);
        std::memcpy(&type, entry + 2, 2);
        TArray *array = tag == TIFFTAG_STRIPOFFSETS ? &offsets : tag == TIFFTAG_STRIPBYTECOUNTS ? &counts : nullptr;
        if (array == nullptr)
            continue;
        // Both arrays have one value per strip, so it doesn't matter which of them sets strips
        // last.
        std::memcpy(&strips, entry + 4, 4);
        std::memcpy(&array->At, entry + 8, 4);
        array->Width = type == TIFF_SHORT ? 2 : 4;
    }
    // Up to 4 bytes of values are kept inside the entry itself, where At would be a value and not
    // an offset. Three strips or more, even as SHORTs, need 6 bytes and so a separate array.
    EXPECT_GT(strips, 2u);
    // Rounded down: 20 percent of 16 strips is strip 3. Percent must stay below 100, or the index
    // would pass the end of the arrays.
    const uint32_t at = strips * uint32_t(Percent) / 100;
    counts.Set(File, at, counts.Get(File, at) / 2);
    // The file keeps its length; the later strips are merely pointed past its end. A SHORT can't
    // hold a large offset, so 0xFFF0 is used there, which works while the file is shorter than
    // that, as the next line checks.
    const uint32_t beyond = offsets.Width == 2 ? 0xFFF0 : uint32_t(File.size()) + 1000;
    EXPECT_GT(beyond, File.size());
    for (uint32_t i = at + 1; i < strips; ++i)
        offsets.Set(File, i, beyond);
    return File;
}

TEST_F(TiffTest, ShowsTheStripsOfATruncatedFileThatDecode)
{
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        TTiffPicture p = Rgb(32, 64);
        p.Compression = compression;
        p.RowsPerStrip = 4;
        const TBytes file = WriteTiff(p);
        const TTestImage truth = FromSamples(p, 24);
        uint32_t last = 0;
        for (int percent : {20, 50, 80}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << ", " << percent << "%");
            const TBytes cut = CutInStrips(file, percent);
            const TDecoded decoded = Tiff().Picture(cut);
            ASSERT_EQ(decoded.Result, SPI_SUCCESS);
            EXPECT_EQ(Tiff().PictureInfoText(cut), "damaged");
            const uint32_t kept = KeptRows(decoded.Image, truth);
            // The 8 rows of slack are two strips, for the rounding in CutInStrips: at 80 percent,
            // 51 rows are asked for, but the cut falls in strip 12, after 48 whole rows.
            EXPECT_GE(kept + 8, 64u * uint32_t(percent) / 100);
            // Each later cut must show more rows than the one before, so a decode that stops at a
            // fixed place fails.
            EXPECT_GT(kept, last);
            last = kept;
        }
    }
}

// A compressed strip cut short shows the rows it still holds.
TEST_F(TiffTest, ShowsTheRowsOfAStripCutShort)
{
    for (int compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        SCOPED_TRACE(compression);
        TTiffPicture p = Rgb(40, 640);
        p.Compression = compression;
        p.RowsPerStrip = 8;
        // 640 rows in strips of 8 make 80 strips, and the cut falls in strip 40. The 320 rows
        // before it are whole, so the bounds below ask for at least one row of the halved strip,
        // but not all eight.
        const TBytes cut = CutInStrips(WriteTiff(p), 50);
        const TDecoded decoded = Tiff().Picture(cut);
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        EXPECT_EQ(Tiff().PictureInfoText(cut), "damaged");
        const uint32_t kept = KeptRows(decoded.Image, FromSamples(p, 24));
        EXPECT_GT(kept, 320u);
        EXPECT_LT(kept, 328u);
    }
}

TEST_F(TiffTest, TurnsThePictureUprightByItsOrientationTag)
{
    for (bool alpha : {false, true}) {
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << (alpha ? "alpha, " : "") << "orientation " << o);
            // Unequal sides make a missed swap of width and height show in orientations 5 to 8,
            // and 12 rows in strips of 5 leave a short last strip to be turned as well.
            TTiffPicture p = alpha ? MakeTiffPicture(7, 12, 4, 8, PHOTOMETRIC_RGB) : Rgb(7, 12);
            if (alpha) {
                p.ExtraSample = EXTRASAMPLE_UNASSALPHA;
                for (size_t i = 0; i < p.Samples.size(); i += 4)
                    p.Samples[i + 3] = 255;
            }
            p.Orientation = o;
            p.RowsPerStrip = 5;
            // FromSamples ignores the orientation tag, so it gives the picture as stored, and o
            // tells the check how that has to be turned.
            ExpectUpright(Tiff(), WriteTiff(p), FromSamples(p, alpha ? 32 : 24), o);
        }
    }
}

TEST_F(TiffTest, ConvertsAnEmbeddedProfileToSrgb)
{
    TTiffPicture p = Rgb(21, 6);
    p.Icc = WideProfile();
    const TDecoded decoded = Tiff().Picture(WriteTiff(p));
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // The reference transform starts from the written samples, which an uncoded or lossless file
    // keeps exactly, so equality can be asked for rather than closeness.
    const TTestImage expected = ReferenceSrgb(p.Icc, FromSamples(p, 24));
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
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
    // An inch is 2.54 cm, so 100 dots per centimetre are 254 per inch and 50 are 127. Unequal
    // densities show up swapped axes.
    EXPECT_EQ(info.x_density, 254);
    EXPECT_EQ(info.y_density, 127);
}

TEST_F(TiffTest, KnowsBothByteOrdersAndBigTiff)
{
    for (const char *head : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        // The signatures contain zero bytes, so the length is given; taken as a C string, "MM"
        // would end after two characters.
        TBytes data(head, head + 4);
        EXPECT_NE(Tiff().IsSupported("x", data), 0) << head;
    }
    // The byte order mark must be II or MM; a mixture is refused even with a correct 42 after it.
    EXPECT_EQ(Tiff().IsSupported("x", TBytes{'I', 'M', 42, 0}), 0);
}

}
