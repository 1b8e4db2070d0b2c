// The shared GetPicture's steps after a format's decode: turning the picture
// upright, bringing it to sRGB, and filling what could not be decoded.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/common/ColorProfile.h"
#include "plugins/common/DibBlocks.h"
#include "plugins/common/Exif.h"
#include "plugins/common/Orientation.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/TestMetadata.h"

namespace {

// Pixel (X, Y) of a picture of BitCount bits holds these bytes, all distinct
// enough that a swapped axis or a lost row shows.
uint8_t Sample(uint32_t X, uint32_t Y, int C)
{
    // The sum wraps modulo 256, so large pictures repeat values, but one step in X, Y or C still
    // changes the byte by 7, 31 or 85. Pixel (4, 3) with C = 1 gives 28 + 93 + 85 + 1 = 207.
    return static_cast<uint8_t>(X * 7 + Y * 31 + C * 85 + 1);
}

void FillPattern(TDibBlocks &Dib)
{
    // C counts bytes as the DIB stores them, so at 24 and 32 bits 0 is blue, 1 green, 2 red and 3
    // alpha. At 8 bits the one byte is an index into the colour table.
    const int bytes = Dib.BitCount() / 8;
    for (uint32_t y = 0; y < Dib.Height(); ++y)
        for (uint32_t x = 0; x < Dib.Width(); ++x)
            for (int c = 0; c < bytes; ++c)
                Dib.Row(y)[x * bytes + c] = Sample(x, y, c);
    // The orientation test demands zeros behind each row's pixels, and ConvertedPattern compares
    // whole strides, so the padding needs a known value.
    Dib.ClearPadding();
}

struct TOrientCase {
    int Orientation;
    int BitCount;
};

class KitOrientTest : public TLeakCheckedParamTest<TOrientCase> {};

// Works backwards from the result: for each place in the turned picture, StoredPixel names the
// pixel it came from, and Sample says what that pixel held. No untouched copy of the picture is
// needed.
TEST_P(KitOrientTest, PutsEveryPixelWhereTheOrientationSays)
{
    const auto [orientation, bitCount] = GetParam();
    // Odd sides, wider than a copy tile, so that every edge case of the
    // tiling and the padding is met.
    const uint32_t w = 37, h = 70;
    TDibBlocks dib;
    ASSERT_EQ(dib.Allocate(w, h, bitCount, bitCount == 8 ? 256 : 0), SPI_SUCCESS);
    if (bitCount == 8)
        FillGreyColors(dib.Colors());
    // Two different densities, so that a turn that swaps the sides without swapping these shows.
    dib.SetDensity(1000, 2000);
    FillPattern(dib);
    ASSERT_EQ(Orient(dib, orientation), SPI_SUCCESS);

    // With swapped sides the 37 by 70 picture becomes 70 by 37, and the header, the stride and the
    // density have to follow.
    const bool swapped = SwapsSides(orientation);
    ASSERT_EQ(dib.Width(), swapped ? h : w);
    ASSERT_EQ(dib.Height(), swapped ? w : h);
    EXPECT_EQ(dib.Header().biWidth, int32_t(dib.Width()));
    EXPECT_EQ(dib.Header().biHeight, int32_t(dib.Height()));
    EXPECT_EQ(dib.Header().biXPelsPerMeter, swapped ? 2000 : 1000);
    EXPECT_EQ(dib.Stride(), DibStride(dib.Width(), bitCount));
    if (bitCount == 8) {
        // Turning moves indices only; the grey table must still map 200 to 200.
        EXPECT_EQ(dib.Colors()[200].rgbGreen, 200);
    }
    const int bytes = bitCount / 8;
    for (uint32_t y = 0; y < dib.Height(); ++y) {
        for (uint32_t x = 0; x < dib.Width(); ++x) {
            uint32_t sx = 0, sy = 0;
            // w and h are the stored sides, not those of the turned picture, which may be swapped
            // by now.
            StoredPixel(orientation, w, h, x, y, sx, sy);
            for (int c = 0; c < bytes; ++c)
                ASSERT_EQ(dib.Row(y)[x * bytes + c], Sample(sx, sy, c)) << "at " << x << "," << y;
        }
        // A row of 37 pixels at 24 bits takes 111 bytes in a stride of 112, which leaves one byte
        // to check. At 32 bits rows fill their stride and the loop does not run.
        for (size_t p = size_t(dib.Width()) * bytes; p < dib.Stride(); ++p)
            ASSERT_EQ(dib.Row(y)[p], 0) << "padding of row " << y;
    }
}

std::vector<TOrientCase> OrientCases()
{
    std::vector<TOrientCase> cases;
    for (int o = 1; o <= 8; ++o)
        for (int bits : {8, 24, 32})
            cases.push_back({o, bits});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(All, KitOrientTest, ::testing::ValuesIn(OrientCases()),
                         [](const auto &Info) {
                             return "o" + std::to_string(Info.param.Orientation) + "_" +
                                    std::to_string(Info.param.BitCount);
                         });

class KitColorTest : public TLeakCheckedParamTest<int> {};

TEST_P(KitColorTest, EqualsLittleCmsOwnTransformOfTheProfile)
{
    const int bitCount = GetParam();
    const uint32_t w = 19, h = 7;
    TDibBlocks dib;
    // 200 entries rather than 256, so that a conversion has to go by the table's real size.
    ASSERT_EQ(dib.Allocate(w, h, bitCount, bitCount == 8 ? 200 : 0), SPI_SUCCESS);
    // RGBQUAD lists blue, green, red, the same order as the pixel bytes. Entry 1 becomes blue 8,
    // green 93, red 178.
    for (uint32_t i = 0; i < dib.ColorCount(); ++i)
        dib.Colors()[i] = RGBQUAD{Sample(i, 0, 0), Sample(i, 0, 1), Sample(i, 0, 2), 0};
    FillPattern(dib);
    // The pattern holds bytes up to 255, beyond the 200 table entries, so the indices are written
    // anew. They run from 0 to 132 for the 19 by 7 pixels.
    if (bitCount == 8)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                dib.Row(y)[x] = uint8_t((x + y * w) % 200);
    const TBytes profile = WideProfile();
    dib.SetColorProfile(profile.data(), profile.size());

    // What each pixel (or table entry) is, as RGB, before and after.
    std::vector<uint8_t> before;
    std::vector<uint8_t> alpha;
    const int bytes = bitCount / 8;
    // A picture with a table is converted through its table, the others through their pixels. Both
    // are collected as RGB, the order ReferenceRgb is given, and alpha is kept apart because it
    // must not change.
    if (bitCount == 8) {
        for (uint32_t i = 0; i < dib.ColorCount(); ++i)
            before.insert(before.end(), {dib.Colors()[i].rgbRed, dib.Colors()[i].rgbGreen, dib.Colors()[i].rgbBlue});
    } else {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t *p = dib.Row(y) + x * bytes;
                before.insert(before.end(), {p[2], p[1], p[0]});
                if (bytes == 4)
                    alpha.push_back(p[3]);
            }
    }
    // Taken before ConvertToSrgb, which changes the DIB in place.
    const std::vector<uint8_t> expected = ReferenceRgb(profile, before);
    ASSERT_NE(expected, before) << "the profile must change the colours for the test to mean anything";

    ConvertToSrgb(dib);
    std::vector<uint8_t> after;
    if (bitCount == 8) {
        for (uint32_t i = 0; i < dib.ColorCount(); ++i)
            after.insert(after.end(), {dib.Colors()[i].rgbRed, dib.Colors()[i].rgbGreen, dib.Colors()[i].rgbBlue});
        // Pixel (4, 3) was given index 4 + 3 * 19 = 61; only the colours behind the indices may
        // change.
        EXPECT_EQ(dib.Row(3)[4], uint8_t((4 + 3 * w) % 200)) << "indices stay";
    } else {
        // Counts pixels in the same row by row order in which alpha was collected.
        size_t k = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x, ++k) {
                const uint8_t *p = dib.Row(y) + x * bytes;
                after.insert(after.end(), {p[2], p[1], p[0]});
                if (bytes == 4) {
                    ASSERT_EQ(p[3], alpha[k]) << "alpha at " << x << "," << y;
                }
            }
    }
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Depths, KitColorTest, ::testing::Values(8, 24, 32));

class KitTest : public TLeakCheckedTest {};

TEST_F(KitTest, GreyProfileMapsEveryLevelThroughLittleCms)
{
    TDibBlocks dib;
    ASSERT_EQ(dib.Allocate(3, 2, 8, 256), SPI_SUCCESS);
    FillGreyColors(dib.Colors());
    // A gamma of 1.0 makes the grey levels linear light, far enough from sRGB's curve for a
    // skipped conversion to show.
    const TBytes profile = GreyProfile(1.0);
    dib.SetColorProfile(profile.data(), profile.size());
    ConvertToSrgb(dib);

    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_GRAY_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // The table started as a grey ramp, so entry n must now hold what lcms2 makes of grey level n.
    for (int level : {0, 10, 64, 128, 255}) {
        const uint8_t in = uint8_t(level);
        uint8_t rgb[3];
        cmsDoTransform(t, &in, rgb, 1);
        EXPECT_EQ(dib.Colors()[level].rgbRed, rgb[0]) << level;
        EXPECT_EQ(dib.Colors()[level].rgbGreen, rgb[1]) << level;
        EXPECT_EQ(dib.Colors()[level].rgbBlue, rgb[2]) << level;
    }
    // By the sRGB curve, linear 64 of 255 comes out at about 137.
    EXPECT_GT(dib.Colors()[64].rgbGreen, 64) << "linear light is lightened for sRGB";
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
}

// What the pixels of a 24-bit pattern become under one set of records.
std::vector<uint8_t> ConvertedPattern(const TBytes &Profile, std::optional<double> Gamma,
                                      const TChromaticities *Chromaticities = nullptr)
{
    TDibBlocks dib;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to
    // return.
    EXPECT_EQ(dib.Allocate(9, 4, 24, 0), SPI_SUCCESS);
    FillPattern(dib);
    // An empty profile or an absent gamma sets no record at all. With neither, the result is the
    // baseline the tests compare with.
    if (!Profile.empty())
        dib.SetColorProfile(Profile.data(), Profile.size());
    if (Gamma)
        dib.SetCalibration(*Gamma, Chromaticities);
    ConvertToSrgb(dib);
    // Copied out because the DIB ends with this function. Padding is included: 9 pixels take 27
    // bytes in a stride of 28, so 4 rows give 112 bytes.
    return std::vector<uint8_t>(dib.Bits(), dib.Bits() + dib.Stride() * dib.Height());
}

TEST_F(KitTest, LeavesPicturesAloneThatNeedNoConversion)
{
    const std::vector<uint8_t> stored = ConvertedPattern({}, std::nullopt);
    // White point, red, green and blue as x and y pairs, here those of sRGB itself.
    const TChromaticities srgbLike = {0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    const TBytes wide = WideProfile();
    const TBytes lab = SavedProfile(cmsCreateLab4Profile(nullptr));
    // The first two cases describe pictures that are already as good as sRGB; the others carry
    // records that cannot be used and must be ignored rather than spoil the pixels.
    struct {
        const char *Name;
        std::vector<uint8_t> Pixels;
    } cases[] = {
        {"gamma 1/2.2", ConvertedPattern({}, 1 / 2.2)},
        {"gamma 0.45455 with sRGB's chromaticities", ConvertedPattern({}, 0.45455, &srgbLike)},
        {"a profile that is not ICC", ConvertedPattern(TBytes(300, 7), std::nullopt)},
        {"a profile cut short", ConvertedPattern(TBytes(wide.begin(), wide.begin() + 200), std::nullopt)},
        {"a Lab profile over RGB pixels", ConvertedPattern(lab, std::nullopt)},
        {"a gamma beyond reason", ConvertedPattern({}, 0.0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Pixels, stored) << c.Name;
}

TEST_F(KitTest, HonoursAGammaOtherThanSrgbs)
{
    const std::vector<uint8_t> stored = ConvertedPattern({}, std::nullopt);
    const std::vector<uint8_t> linear = ConvertedPattern({}, 1.0);
    // Without a difference here, a conversion that does nothing would go unnoticed.
    ASSERT_NE(linear, stored);
    // Samples stored in linear light come out lighter once encoded for sRGB.
    EXPECT_GT(linear[3 * 2 + 1], stored[3 * 2 + 1]);
    // White and blue are sRGB's, red and green are not. The gamma of 1/2.2 alone leaves the
    // pattern as it is, so the change must come from the chromaticities.
    const TChromaticities wide = {0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
    EXPECT_NE(ConvertedPattern({}, 1 / 2.2, &wide), stored);
}

TEST_F(KitTest, FillsMissingRowsGreyOrTransparent)
{
    for (int bitCount : {8, 24, 32}) {
        TDibBlocks dib;
        ASSERT_EQ(dib.Allocate(5, 4, bitCount, bitCount == 8 ? 256 : 0), SPI_SUCCESS);
        if (bitCount == 8)
            FillGreyColors(dib.Colors());
        FillPattern(dib);
        // Rows 0 and 1 must survive, rows 2 and 3 are filled.
        dib.MarkDamagedFrom(2);
        EXPECT_TRUE(dib.Damaged());
        const int bytes = bitCount / 8;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                for (int c = 0; c < bytes; ++c) {
                    // At 32 bits all four bytes become 0, which is transparent. At 8 bits 128 is
                    // an index, and the grey table makes it mid-grey.
                    const uint8_t want = y < 2 ? Sample(x, y, c) : bitCount == 32 ? 0 : 128;
                    ASSERT_EQ(dib.Row(y)[x * bytes + c], want) << bitCount << " bits at " << x << "," << y;
                }
        // At 8 and 24 bits the last byte of the stride is padding (5 of 8 and 15 of 16 bytes used)
        // and stays 0. At 32 bits there is no padding, and it is the alpha of the last pixel.
        EXPECT_EQ(dib.Row(3)[dib.Stride() - 1], bitCount == 32 ? 0 : (dib.Stride() > size_t(5 * bytes) ? 0 : 128));
    }
    // A palette without grey gets its nearest entry.
    TDibBlocks dib;
    ASSERT_EQ(dib.Allocate(3, 2, 8, 3), SPI_SUCCESS);
    dib.Colors()[0] = RGBQUAD{0, 0, 0, 0};
    // Blue 90, green 140 and red 150 are off mid-grey by 38, 12 and 22, while black and white are
    // off by 127 or more in each channel. So the fill must be index 1.
    dib.Colors()[1] = RGBQUAD{90, 140, 150, 0};
    dib.Colors()[2] = RGBQUAD{255, 255, 255, 0};
    dib.MarkDamagedFrom(0);
    EXPECT_EQ(dib.Row(1)[2], 1);
}

TEST(KitExifTest, ReadsTheOrientationOfIfd0)
{
    // The arguments are Motorola order or not, the field type (3 is SHORT, 4 is LONG), the count
    // and the value.
    const TBytes le = ExifBlock(false, 3, 1, 6);
    TBytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), le.begin(), le.end());
    TBytes noEntry = ExifBlock(true, 3, 1, 6);
    // Entries start at 0x0A, behind the 8-byte header and the 2-byte entry count, and take 12
    // bytes each. This is the low byte of the second entry's tag, which turns 0x0112 into 0x0113.
    noEntry[0x0A + 12 + 1] = 0x13; // a different tag
    TBytes farIfd = le;
    // Bytes 4 to 7 hold the offset of the IFD, low byte first in Intel order.
    farIfd[4] = 0xF0;
    // Whatever cannot be read as a value from 1 to 8 has to give 1, the orientation that changes
    // nothing. The cut at 30 bytes ends right before the value of the second entry, which begins
    // at 22 and has its value at 30.
    struct {
        const char *Name;
        TBytes Data;
        int Want;
    } cases[] = {
        {"Intel order", le, 6},
        {"Motorola order", ExifBlock(true, 3, 1, 8), 8},
        {"behind JPEG's Exif prefix", app1, 6},
        {"every value", ExifBlock(false, 3, 1, 5), 5},
        {"no orientation entry", noEntry, 1},
        {"a LONG instead of a SHORT", ExifBlock(false, 4, 1, 6), 1},
        {"a count of 0", ExifBlock(false, 3, 0, 6), 1},
        {"9 is no orientation", ExifBlock(false, 3, 1, 9), 1},
        {"0 is no orientation", ExifBlock(true, 3, 1, 0), 1},
        {"cut inside the entry", TBytes(le.begin(), le.begin() + 30), 1},
        {"IFD past the end", farIfd, 1},
        {"not TIFF", TBytes(40, 'I'), 1},
        {"empty", TBytes(), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExifOrientation(c.Data.data(), c.Data.size()), c.Want) << c.Name;
}

} // namespace
