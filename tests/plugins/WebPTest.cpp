/*
 * Feeds WebP files built in memory to the ifwebp plugin and compares its DIBs with the library's
 * own decode, or with the source picture where the coding loses nothing. A table covers lossy and
 * lossless pictures of odd, tiny and tall sizes; the tests after it cover animation, false sizes,
 * orientation, colour profiles, progress and truncated files. Metadata is added to a finished file
 * with WithWebPChunks, so the file without it supplies the stored pixels for the expected result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugins/PluginChecks.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"
#include "tests/plugins/TestMetadata.h"

namespace {

// Made on first use and shared by the tests, so no test depends on another having run before it.
TSpiPlugin &WebP()
{
    static TSpiPlugin plugin("ifwebp");
    return plugin;
}

struct TWebPCase {
    const char *Name;
    uint32_t Width, Height;
    int Channels;
    TWebPKind Kind;
};

std::ostream &operator<<(std::ostream &Out, const TWebPCase &Case)
{
    return Out << Case.Name;
}

// Alpha that varies, so that a dropped or premultiplied channel shows.
TTestImage WithAlpha(TTestImage Image)
{
    // Needs four channels, since it writes byte 3. The sum wraps at 256: x = 7 in the first row
    // gives 280, stored as 24.
    for (uint32_t y = 0; y < Image.Height; ++y)
        for (uint32_t x = 0; x < Image.Width; ++x)
            Image.At(x, y)[3] = uint8_t(x * 40 + y * 9);
    return Image;
}

class WebPPixelsTest : public TLeakCheckedParamTest<TWebPCase> {};

TEST_P(WebPPixelsTest, EqualTheLibrarysOwnDecode)
{
    const TWebPCase &c = GetParam();
    TTestImage source = MakePattern(c.Width, c.Height, c.Channels);
    if (c.Channels == 4)
        source = WithAlpha(source);
    const TBytes file = WriteWebP(source, c.Kind);
    const TDecoded decoded = WebP().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, c.Channels * 8);
    EXPECT_TRUE(decoded.PaddingZero);
    const TTestImage expected = ReadWebP(file, c.Channels);
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
    // Pictures with alpha are left out, because a lossless encoder may change colours under zero
    // alpha, and WithAlpha gives the first pixel alpha 0.
    if (c.Kind == TWebPKind::Lossless && c.Channels == 3) {
        EXPECT_TRUE(decoded.Image == source) << FirstDifference(decoded.Image, source);
    }
}

// Lossy WebP stores colour at half size in both directions, so 33 x 17 and 1 x 1 test the rounding
// at the right and bottom edges.
const TWebPCase WebPCases[] = {
    {"Lossy", 64, 48, 3, TWebPKind::Lossy},
    {"LossyOddWidth", 33, 17, 3, TWebPKind::Lossy},
    {"LossyOnePixel", 1, 1, 3, TWebPKind::Lossy},
    {"LossyAlpha", 21, 13, 4, TWebPKind::Lossy},
    {"Lossless", 31, 7, 3, TWebPKind::Lossless},
    {"LosslessAlpha", 9, 9, 4, TWebPKind::Lossless},
    {"LosslessTall", 3, 300, 3, TWebPKind::Lossless},
};

INSTANTIATE_TEST_SUITE_P(WebP, WebPPixelsTest, ::testing::ValuesIn(WebPCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class WebPTest : public TLeakCheckedTest {};

TTestImage Opaque(TTestImage Image)
{
    for (uint32_t y = 0; y < Image.Height; ++y)
        for (uint32_t x = 0; x < Image.Width; ++x)
            Image.At(x, y)[3] = 255;
    return Image;
}

TEST_F(WebPTest, GivesTheFirstFrameOfAnAnimation)
{
    const TTestImage first = Opaque(MakePattern(13, 11, 4));
    TTestImage second = first;
    // Flipping all bits of the blue byte changes every pixel, so showing the second frame, or a
    // mix of the two, can't pass.
    for (uint32_t i = 0; i < second.Width * second.Height; ++i)
        second.Pixels[i * 4] ^= 0xFF;
    const TDecoded decoded = WebP().Picture(WriteWebPAnimation({first, second}));
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, 32);
    EXPECT_TRUE(decoded.Image == first) << FirstDifference(decoded.Image, first);
}

// The lossless header: 14 bits each of width - 1 and height - 1, then alpha.
TBytes WithLosslessSize(TBytes File, uint32_t Width, uint32_t Height, bool Alpha)
{
    // The chunk name follows the 12-byte RIFF header. After it come a 4-byte size and a signature
    // byte, which puts the packed sizes at byte 21, lowest byte first. For 8 x 800 they are 7 |
    // 799 << 14 = 13090823. Width and Height must lie in 1..16384 to fit.
    EXPECT_EQ(std::memcmp(&File[12], "VP8L", 4), 0);
    const uint32_t bits = (Width - 1) | ((Height - 1) << 14) | (uint32_t(Alpha) << 28);
    for (int i = 0; i < 4; ++i)
        File[21 + i] = uint8_t(bits >> (8 * i));
    return File;
}

// Read at the height it claims, a small lossless stream gives no whole row.
TEST_F(WebPTest, RefusesAFileThatClaimsMoreRowsThanItHas)
{
    const TBytes lying = WithLosslessSize(WriteWebP(MakePattern(8, 8, 3), TWebPKind::Lossless), 8, 800, false);
    EXPECT_NE(WebP().Picture(lying).Result, SPI_SUCCESS);
}

TEST_F(WebPTest, TurnsThePictureUprightByItsExif)
{
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const TBytes plain = WriteWebP(MakePattern(7, 12, 3), TWebPKind::Lossless);
        // Odd orientations get a big-endian EXIF block and even ones a little-endian, so both byte
        // orders are read. The expected pixels come from the file without EXIF, which holds the
        // picture as stored.
        const TBytes file = WithWebPChunks(plain, ExifOrientationBlock(o, o % 2 == 1), {});
        ExpectUpright(WebP(), file, ReadWebP(plain, 3), o);
    }
}

TEST_F(WebPTest, ConvertsAnEmbeddedProfileToSrgb)
{
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const TBytes icc = WideProfile();
        const TBytes plain = WriteWebP(channels == 4 ? WithAlpha(MakePattern(19, 6, 4)) : MakePattern(19, 6, 3),
                                       TWebPKind::Lossy);
        const TDecoded decoded = WebP().Picture(WithWebPChunks(plain, {}, icc));
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        // Lossy coding has already changed the pixels, so the reference transform starts from the
        // library's decode and not from the pattern.
        const TTestImage expected = ReferenceSrgb(icc, ReadWebP(plain, channels));
        EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
    }
}

// A lossless picture is fed in fewer steps than a lossy one; once its first
// rows are out, progress still comes about every two percent, and the pixels
// are the library's.
TEST_F(WebPTest, ReportsALosslessPictureAsItsRowsComeIn)
{
    TTestImage noise = MakeImage(61, 800, 3);
    uint32_t seed = 11;
    for (uint8_t &sample : noise.Pixels)
        sample = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const TBytes file = WriteWebP(noise, TWebPKind::Lossless);
    std::vector<int32_t> calls;
    const TDecoded decoded = WebP().Picture(file, [&](int32_t Num, int32_t Denom) {
        calls.push_back(Num);
        EXPECT_EQ(Denom, 800);
        return 0;
    });
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_TRUE(decoded.Image == noise) << FirstDifference(decoded.Image, noise);
    ASSERT_GE(calls.size(), 20u);
    EXPECT_EQ(calls.back(), 800);
    // Starts at 2 because the first rows may arrive late and in one go. After that a step may
    // cover at most 40 of the 800 rows.
    for (size_t i = 2; i < calls.size(); ++i)
        EXPECT_LE(calls[i] - calls[i - 1], 800 / 20) << "call " << i;
}

TEST_F(WebPTest, ShowsTheRowsOfATruncatedFileDecodedBeforeTheCut)
{
    // Noise, so that the rows take most of the file.
    TTestImage noise = MakeImage(96, 256, 3);
    uint32_t seed = 7;
    for (uint8_t &sample : noise.Pixels)
        sample = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    for (TWebPKind kind : {TWebPKind::Lossy, TWebPKind::Lossless}) {
        const TBytes file = WriteWebP(noise, kind);
        const TTestImage whole = ReadWebP(file, 3);
        uint32_t last = 0;
        for (int percent : {40, 70, 95}) {
            SCOPED_TRACE(testing::Message() << (kind == TWebPKind::Lossy ? "lossy " : "lossless ") << percent << "%");
            // The tail is really removed here, while the RIFF header still states the full length.
            const TBytes cut(file.begin(), file.begin() + long(file.size() * size_t(percent) / 100));
            const TDecoded decoded = WebP().Picture(cut);
            ASSERT_EQ(decoded.Result, SPI_SUCCESS);
            EXPECT_EQ(WebP().PictureInfoText(cut), "damaged");
            const uint32_t kept = KeptRows(decoded.Image, whole);
            // With last starting at 0, even the 40 percent cut must show a row, and each longer
            // cut must show more than the one before.
            EXPECT_GT(kept, last);
            EXPECT_LT(kept, 256u);
            last = kept;
        }
    }
}

}
