#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"

namespace {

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
    if (c.Kind == TWebPKind::Lossless && c.Channels == 3) {
        EXPECT_TRUE(decoded.Image == source) << FirstDifference(decoded.Image, source);
    }
}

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
    EXPECT_EQ(std::memcmp(&File[12], "VP8L", 4), 0);
    const uint32_t bits = (Width - 1) | ((Height - 1) << 14) | (uint32_t(Alpha) << 28);
    for (int i = 0; i < 4; ++i)
        File[21 + i] = uint8_t(bits >> (8 * i));
    return File;
}

TEST_F(WebPTest, RefusesAFileThatClaimsMoreRowsThanItHas)
{
    const TBytes lying = WithLosslessSize(WriteWebP(MakePattern(8, 8, 3), TWebPKind::Lossless), 8, 800, false);
    EXPECT_NE(WebP().Picture(lying).Result, SPI_SUCCESS);
}

}
