#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"

namespace {

TSpiPlugin &Heif()
{
    static TSpiPlugin plugin("ifheif");
    return plugin;
}

TBytes EncodeHeif(const std::vector<TPngPicture> &Pictures, const TToolCase &Case)
{
    std::vector<std::string> args = {"-b", std::to_string(Case.Depth), "-q", "80"};
    if (Case.Lossless)
        args.push_back("-L");
    args.insert(args.end(), {"-o", "{out}", "{in}"});
    return EncodeWith("heif-enc", args, Pictures, ".heic");
}

// heif-convert writes deeper pictures as 16-bit PNG, the samples shifted to
// the top bits.
TTestImage HeifConvertOf(const TBytes &File, int Channels, int Depth = 8)
{
    return DecodeWith("heif-convert", {"{in}", "{out}"}, File, ".heic", Channels, Depth > 8 ? Depth : 16);
}

class HeifPixelsTest : public TLeakCheckedParamTest<TToolCase> {};

TEST_P(HeifPixelsTest, MatchHeifConvert)
{
    const TToolCase &c = GetParam();
    const TBytes file = EncodeHeif({MakeSmoothPicture(c.Width, c.Height, c.Channels, c.Depth > 8 ? 16 : 8)}, c);
    const TDecoded decoded = Heif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    const int channels = c.Channels == 4 ? 4 : 3;
    EXPECT_EQ(decoded.Header.biBitCount, channels * 8);
    EXPECT_TRUE(decoded.PaddingZero);
    const TTestImage reference = HeifConvertOf(file, channels, c.Depth);
    EXPECT_GE(ReportMatch("ifheif", c, decoded.Image, reference), 99) << FirstDifference(decoded.Image, reference);
}

const TToolCase HeifCases[] = {
    {"Colour", 64, 48, 3, 8, false},
    {"OddSize", 33, 17, 3, 8, false},
    {"OnePixel", 1, 1, 3, 8, false},
    {"Lossless", 19, 11, 3, 8, true},
    {"Alpha", 21, 13, 4, 8, false},
    {"Grey", 17, 9, 1, 8, false},
    {"TenBit", 40, 30, 3, 10, false},
    {"TenBitAlpha", 23, 19, 4, 10, false},
    {"TwelveBit", 25, 15, 3, 12, false},
    {"Tall", 7, 333, 3, 8, false},
};

INSTANTIATE_TEST_SUITE_P(Heif, HeifPixelsTest, ::testing::ValuesIn(HeifCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class HeifTest : public TLeakCheckedTest {};

TPngPicture Inverted(TPngPicture Picture)
{
    for (uint16_t &sample : Picture.Samples)
        sample = uint16_t(255 - sample);
    return Picture;
}

TEST_F(HeifTest, GivesThePrimaryImageOfACollection)
{
    const TToolCase c = {"Collection", 24, 16, 3, 8, false};
    const TPngPicture primary = MakeSmoothPicture(c.Width, c.Height, 3, 8);
    const TBytes collection = EncodeHeif({primary, Inverted(primary)}, c);
    const TDecoded decoded = Heif().Picture(collection);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // heif-convert writes a file per image of a collection; the primary
    // image alone, encoded the same way, decodes to the same pixels.
    EXPECT_GE(ReportMatch("ifheif", c, decoded.Image, HeifConvertOf(EncodeHeif({primary}, c), 3)), 99)
        << "not the primary image";
}

TEST_F(HeifTest, RefusesAPictureBeyondTheBoundsBeforeDecoding)
{
    const TToolCase c = {"Bounds", 16, 16, 3, 8, false};
    const TBytes file = EncodeHeif({MakeSmoothPicture(16, 16, 3, 8)}, c);
    for (const auto &[width, height] : {std::pair{70000u, 16u}, std::pair{16u, 65536u}, std::pair{40000u, 40000u}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const TBytes huge = WithIspeSize(file, width, height);
        PictureInfo info{};
        EXPECT_EQ(Heif().PictureInfo(huge, info), SPI_NO_MEMORY);
        EXPECT_EQ(Heif().Picture(huge).Result, SPI_NO_MEMORY);
    }
}

TEST_F(HeifTest, LeavesAvifToIfavif)
{
    TBytes avif = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0,
                   'm', 'i', 'f', '1', 'm', 'i', 'a', 'f'};
    avif.resize(2048);
    EXPECT_EQ(Heif().IsSupported("photo.avif", avif), 0);
    TBytes heic = avif;
    std::memcpy(&heic[8], "heic", 4);
    EXPECT_NE(Heif().IsSupported("photo.heic", heic), 0);
    std::memcpy(&heic[8], "mif1", 4);
    EXPECT_NE(Heif().IsSupported("photo.heif", heic), 0);
}

}
