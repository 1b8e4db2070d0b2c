/*
 * Writes JPEGs in memory, decodes them with the ifjpeg plug-in and compares the pixels with
 * libjpeg's own decode of the same bytes, so the loss of the format plays no part and equality can
 * be exact. CMYK, embedded profiles and Exif orientation go through a reference conversion on top
 * of that decode. Other tests patch the headers or cut the data to check size limits, partly shown
 * pictures, progress and aborts. The tests share one plug-in object, created on the first call of
 * Jpeg().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/plugins/PluginChecks.h"
#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"
#include "tests/plugins/TestMetadata.h"

namespace {

TSpiPlugin &Jpeg()
{
    static TSpiPlugin plugin("ifjpeg");
    return plugin;
}

// The DIB a CMYK file should give. An Adobe file stores the inks inverted,
// 255 meaning none; a file without the marker stores them as they are.
TTestImage CmykToBgr(const TTestImage &Cmyk, bool Adobe = true)
{
    TTestImage out = MakeImage(Cmyk.Width, Cmyk.Height, 3);
    for (uint32_t y = 0; y < Cmyk.Height; ++y)
        for (uint32_t x = 0; x < Cmyk.Width; ++x) {
            const uint8_t *in = Cmyk.At(x, y);
            uint8_t *p = out.At(x, y);
            // XOR with 255 is 255 minus the value, so both kinds of file end up with 255 meaning
            // no ink. Stored cyan 200 and black 128 in an Adobe file, or 55 and 127 in a plain
            // one, give red (200 * 128 + 127) / 255 = 100. The 127 rounds to nearest, and p[2 - c]
            // puts cyan into red, as the DIB is in BGR order.
            const int flip = Adobe ? 0 : 255;
            for (int c = 0; c < 3; ++c)
                p[2 - c] = uint8_t(((in[c] ^ flip) * (in[3] ^ flip) + 127) / 255);
        }
    return out;
}

struct TJpegCase {
    const char *Name;
    uint32_t Width, Height;
    int Channels;
    TJpegOptions Options;
    int BitCount;
};

std::ostream &operator<<(std::ostream &Out, const TJpegCase &Case)
{
    return Out << Case.Name;
}

class JpegPixelsTest : public TLeakCheckedParamTest<TJpegCase> {};

TEST_P(JpegPixelsTest, EqualTheLibrarysOwnDecode)
{
    const TJpegCase &c = GetParam();
    const TBytes file = WriteJpeg(MakePattern(c.Width, c.Height, c.Channels), c.Options);
    const TDecoded decoded = Jpeg().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, c.BitCount);
    EXPECT_TRUE(decoded.PaddingZero);
    TTestImage expected;
    // YCCK files come this way too, since libjpeg turns them into CMYK. It writes the Adobe marker
    // for both colour spaces, so the inverted inks that CmykToBgr assumes by default are right.
    if (c.Channels == 4)
        expected = CmykToBgr(ReadJpeg(file, JCS_CMYK));
    else
        expected = ReadJpeg(file, c.Channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR);
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
}

TJpegOptions Progressive(J_COLOR_SPACE Space = JCS_YCbCr)
{
    TJpegOptions o;
    o.Space = Space;
    o.Progressive = true;
    return o;
}

TJpegOptions Arithmetic(bool Progressive)
{
    TJpegOptions o;
    o.Arithmetic = true;
    o.Progressive = Progressive;
    return o;
}

TJpegOptions Space(J_COLOR_SPACE Space)
{
    TJpegOptions o;
    o.Space = Space;
    return o;
}

const TJpegCase JpegCases[] = {
    {"Baseline", 64, 48, 3, {}, 24},
    {"BaselineOddWidth", 33, 17, 3, {}, 24},
    {"OneColumn", 1, 9, 3, {}, 24},
    {"Progressive", 31, 29, 3, Progressive(), 24},
    {"Grey", 13, 7, 1, Space(JCS_GRAYSCALE), 8},
    {"ProgressiveGrey", 19, 23, 1, Progressive(JCS_GRAYSCALE), 8},
    {"RgbWithoutTransform", 15, 10, 3, Space(JCS_RGB), 24},
    {"Cmyk", 9, 5, 4, Space(JCS_CMYK), 24},
    {"Ycck", 17, 6, 4, Space(JCS_YCCK), 24},
    {"ProgressiveCmyk", 11, 11, 4, Progressive(JCS_CMYK), 24},
    {"Arithmetic", 21, 14, 3, Arithmetic(false), 24},
    {"ProgressiveArithmetic", 14, 21, 3, Arithmetic(true), 24},
};

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegPixelsTest, ::testing::ValuesIn(JpegCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class JpegTest : public TLeakCheckedTest {};

TEST_F(JpegTest, TakesCmykWithoutAnAdobeMarkerAsPlainInks)
{
    // Plain CMYK and not YCCK, because without the marker libjpeg takes four components for CMYK,
    // and YCCK data would be misread.
    TBytes file = WriteJpeg(MakePattern(10, 6, 4), Space(JCS_CMYK));
    for (size_t i = 2; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xEE) {
            // The big-endian length counts its own two bytes but not the marker, so length + 2
            // bytes go. The search starts at 2, behind the start marker, and ends with the first
            // match because the erase shifts what follows.
            const size_t length = size_t(file[i + 2]) << 8 | file[i + 3];
            file.erase(file.begin() + long(i), file.begin() + long(i + 2 + length));
            break;
        }
    const TDecoded decoded = Jpeg().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    const TTestImage expected = CmykToBgr(ReadJpeg(file, JCS_CMYK), false);
    EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
}

TEST_F(JpegTest, GivesTheDensityInDotsPerInch)
{
    // Unit 1 is dots per inch, 2 dots per centimetre, and 0 gives no density. 300 dpi is 300 /
    // 0.0254 = 11811 pixels per metre; 100 per centimetre is 254 dpi and 10000 per metre; 40 per
    // centimetre is 101.6 dpi, rounded to 102.
    struct {
        int Unit, X, Y;
        uint16_t XDpi, YDpi;
        int32_t XPels;
    } cases[] = {{1, 300, 150, 300, 150, 11811}, {2, 100, 40, 254, 102, 10000}, {0, 1, 1, 0, 0, 0}};
    for (const auto &c : cases) {
        TJpegOptions options;
        options.DensityUnit = c.Unit;
        options.XDensity = c.X;
        options.YDensity = c.Y;
        const TBytes file = WriteJpeg(MakePattern(8, 8, 3), options);
        PictureInfo info{};
        ASSERT_EQ(Jpeg().PictureInfo(file, info), SPI_SUCCESS);
        EXPECT_EQ(info.x_density, c.XDpi);
        EXPECT_EQ(info.y_density, c.YDpi);
        const TDecoded decoded = Jpeg().Picture(file);
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        EXPECT_EQ(decoded.Header.biXPelsPerMeter, c.XPels);
    }
}

// The frame header's height and width, big-endian after the precision byte.
TEST_F(JpegTest, RefusesPicturesBeyondTheBoundAtOnce)
{
    const TBytes small = WriteJpeg(MakePattern(16, 16, 3));
    // 30000 x 30000 in 24 bits is 2.7 GB of DIB; 65535 is more than libjpeg takes.
    for (auto [w, h] : {std::pair{30000, 30000}, std::pair{65535, 8}, std::pair{8, 65535}}) {
        SCOPED_TRACE(w);
        // The header is patched while the data stays that of 16 x 16 pixels, so the refusal has to
        // come from the claimed size. PictureInfo and Picture must agree on it.
        const TBytes big = WithJpegSize(small, uint16_t(w), uint16_t(h));
        PictureInfo info{};
        EXPECT_EQ(Jpeg().PictureInfo(big, info), SPI_NO_MEMORY);
        EXPECT_EQ(Jpeg().Picture(big).Result, SPI_NO_MEMORY);
    }
}

// A few bytes of progressive scans can claim every coefficient of a picture
// that fits the DIB bound; libjpeg's working memory has a bound of its own.
TEST_F(JpegTest, RefusesAProgressiveFileThatNeedsTooMuchWorkingMemory)
{
    TJpegOptions options = Progressive();
    // With three components at full resolution, 18000 x 18000 pixels need 972 MB as a DIB but
    // twice that as 2-byte coefficients. PictureInfo therefore still succeeds, and the refusal
    // comes when Picture has to hold them.
    options.FullChroma = true;
    const TBytes big = WithJpegSize(WriteJpeg(MakePattern(16, 16, 3), options), 18000, 18000);
    PictureInfo info{};
    EXPECT_EQ(Jpeg().PictureInfo(big, info), SPI_SUCCESS);
    EXPECT_EQ(Jpeg().Picture(big).Result, SPI_NO_MEMORY);
}

TEST_F(JpegTest, ShowsTheRowsOfATruncatedFileAboveTheDamage)
{
    const TBytes file = WriteJpeg(MakePattern(48, 256, 3));
    uint32_t last = 0;
    for (int percent : {30, 50, 80, 97}) {
        SCOPED_TRACE(percent);
        const TBytes cut(file.begin(), file.begin() + long(file.size() * size_t(percent) / 100));
        const TDecoded decoded = Jpeg().Picture(cut);
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        EXPECT_EQ(Jpeg().PictureInfoText(cut), "damaged");
        const uint32_t kept = KeptRows(decoded.Image, ReadJpeg(cut, JCS_EXT_BGR));
        // The slack of 48 rows covers the headers and uneven row lengths: 30% asks for at least 76
        // - 48 = 28 rows, 97% for 200. The subtraction is unsigned, so a percentage below 19 would
        // wrap to a huge bound.
        EXPECT_GE(kept, 256u * uint32_t(percent) / 100 - 48) << "the rows before the damage are shown";
        EXPECT_LT(kept, 256u);
        EXPECT_GT(kept, last);
        last = kept;
    }
    EXPECT_EQ(Jpeg().PictureInfoText(file), "") << "a whole file is not damaged";
    // A file cut before its first row of data shows nothing.
    const size_t scan = [&] {
        for (size_t i = 2; i + 1 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == 0xDA)
                return i;
        return file.size();
    }();
    // The scan header of three components takes 14 bytes with its marker, so 20 bytes leave 6 of
    // coded data, too few for a row.
    EXPECT_EQ(Jpeg().Picture(TBytes(file.begin(), file.begin() + long(scan) + 20)).Result, SPI_BROKEN_DATA);
}

TEST_F(JpegTest, ShowsTheRowsOfAFileThatClaimsMoreRowsThanItHas)
{
    // The data holds 16 rows under a header that claims 400; those 16 must be shown rather than
    // the file refused.
    const TBytes lying = WithJpegSize(WriteJpeg(MakePattern(16, 16, 3)), 16, 400);
    const TDecoded decoded = Jpeg().Picture(lying);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_GE(KeptRows(decoded.Image, ReadJpeg(lying, JCS_EXT_BGR)), 16u);
    // A progressive file cut in a later scan has every row, less sharp.
    const TBytes file = WriteJpeg(MakePattern(40, 40, 3), Progressive());
    const TBytes cut(file.begin(), file.begin() + long(file.size() * 2 / 3));
    const TDecoded blurred = Jpeg().Picture(cut);
    ASSERT_EQ(blurred.Result, SPI_SUCCESS);
    // Equality with libjpeg's decode of the cut file shows that no row was filled over, although
    // the file still counts as damaged.
    EXPECT_TRUE(blurred.Image == ReadJpeg(cut, JCS_EXT_BGR));
    EXPECT_EQ(Jpeg().PictureInfoText(cut), "damaged");
}

// A progressive file is read scan by scan before its first row comes out;
// progress and an abort reach that phase too.
TEST_F(JpegTest, ReportsProgressWhileReadingProgressiveScans)
{
    const TBytes file = WriteJpeg(MakePattern(64, 400, 3), Progressive());
    std::vector<int32_t> nums;
    // The callback returns 0 to go on. The first argument has to run from 0 to the height of 400
    // without falling back, though the scans are read before the first row exists.
    ASSERT_EQ(Jpeg().Picture(file, [&](int32_t Num, int32_t) { return nums.push_back(Num), 0; }).Result, SPI_SUCCESS);
    ASSERT_GT(nums.size(), 20u);
    EXPECT_EQ(nums.front(), 0);
    EXPECT_EQ(nums.back(), 400);
    EXPECT_TRUE(std::is_sorted(nums.begin(), nums.end()));
    int calls = 0;
    // A non-zero answer on the third call must stop the decode at once; the count staying at 3
    // shows that the callback is not called again.
    EXPECT_EQ(Jpeg().Picture(file, [&](int32_t, int32_t) { return ++calls == 3 ? 1 : 0; }).Result, SPI_ABORTED);
    EXPECT_EQ(calls, 3);
}

// The arithmetic decoder reads zeros past the end without a warning, and
// makes noise of them: a single scan is shown down to where its data ended,
// while noise in one of several scans spoils every row.
TEST_F(JpegTest, ShowsTruncatedArithmeticCodedDataOnlyAboveTheDamage)
{
    for (bool progressive : {false, true}) {
        const TBytes file = WriteJpeg(MakePattern(64, 64, 3), Arithmetic(progressive));
        for (size_t length : {file.size() / 2, file.size() * 9 / 10}) {
            SCOPED_TRACE(length);
            const TBytes cut(file.begin(), file.begin() + long(length));
            const TDecoded decoded = Jpeg().Picture(cut);
            if (progressive) {
                // Nothing is shown here, so there are no rows to compare and the loop goes on to
                // the next length.
                EXPECT_EQ(decoded.Result, SPI_BROKEN_DATA);
                continue;
            }
            ASSERT_EQ(decoded.Result, SPI_SUCCESS);
            const uint32_t kept = KeptRows(decoded.Image, ReadJpeg(cut, JCS_EXT_BGR));
            EXPECT_GT(kept, 0u);
            EXPECT_LT(kept, 64u);
        }
    }
}

TBytes App1(int Orientation, bool Big = false)
{
    // The Exif identifier with its two zero bytes has to come before the block that holds the
    // orientation.
    TBytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    const TBytes exif = ExifOrientationBlock(Orientation, Big);
    app1.insert(app1.end(), exif.begin(), exif.end());
    return app1;
}

TEST_F(JpegTest, TurnsThePictureUprightByItsExifOrientation)
{
    for (int channels : {3, 1}) {
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << channels << " channels, orientation " << o);
            TJpegOptions options;
            options.Space = channels == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
            // Even orientations set the Big flag and odd ones do not, so both forms of the Exif
            // block are read for colour and for grey.
            options.App1 = App1(o, o % 2 == 0);
            const TBytes file = WriteJpeg(MakePattern(24, 16, channels), options);
            ExpectUpright(Jpeg(), file, ReadJpeg(file, channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR), o);
        }
    }
}

// The decoder converts and orients band by band, on worker threads for a
// large picture; the result is the same as converting, filling and orienting
// the whole picture one step after another.
TEST_F(JpegTest, TurnsConvertsAndFillsTogether)
{
    const TBytes icc = WideProfile();
    for (const auto &[width, height] : {std::pair<uint32_t, uint32_t>{40, 100}, {701, 517}}) {
        for (int o : {1, 2, 3, 4, 6, 8}) {
            for (bool profile : {false, true}) {
                for (bool cut : {false, true}) {
                    SCOPED_TRACE(testing::Message() << width << "x" << height << ", orientation " << o
                                                    << (profile ? ", profile" : "") << (cut ? ", cut" : ""));
                    TJpegOptions options;
                    options.App1 = App1(o);
                    if (profile)
                        options.Icc = icc;
                    const TBytes whole = WriteJpeg(MakePattern(width, height, 3), options);
                    const TBytes file = cut ? TBytes(whole.begin(), whole.end() - long(whole.size() / 3)) : whole;
                    // The variable makes the plug-in leave the picture as stored, which gives the
                    // unturned reference. It is cleared before the lambda returns, because the
                    // next decode in this process must turn the picture again; the plug-in thus
                    // has to look at it on each decode.
                    const TDecoded asStored = [&] {
                        setenv("LUMORA_NO_ORIENT", "1", 1);
                        TDecoded d = Jpeg().Picture(file);
                        unsetenv("LUMORA_NO_ORIENT");
                        return d;
                    }();
                    ASSERT_EQ(asStored.Result, SPI_SUCCESS);
                    // A cut file is left out because the plug-in fills the missing rows in its own
                    // way, which libjpeg's decode does not show. For those files the check is that
                    // turning gives the same result as Oriented on the stored picture.
                    if (profile && !cut) {
                        const TTestImage converted = ReferenceSrgb(icc, ReadJpeg(file, JCS_EXT_BGR));
                        EXPECT_TRUE(asStored.Image == converted) << FirstDifference(asStored.Image, converted);
                    }
                    const TDecoded decoded = Jpeg().Picture(file);
                    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
                    EXPECT_TRUE(decoded.PaddingZero);
                    const TTestImage upright = Oriented(asStored.Image, o);
                    EXPECT_TRUE(decoded.Image == upright) << FirstDifference(decoded.Image, upright);
                    EXPECT_EQ(Jpeg().PictureInfoText(file), cut ? "damaged" : "");
                }
            }
        }
    }
}

TEST_F(JpegTest, ConvertsAnEmbeddedProfileToSrgb)
{
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "in several APP2 chunks" : "in one APP2 chunk");
        TJpegOptions options;
        options.Icc = WideProfile(large);
        // An APP2 segment holds 65533 bytes after its length field, and 14 of them are the
        // profile's identifier and chunk numbers, which leaves 65519. A larger profile has to be
        // split.
        ASSERT_EQ(options.Icc.size() > 65519, large);
        const TBytes file = WriteJpeg(MakePattern(33, 9, 3), options);
        const TDecoded decoded = Jpeg().Picture(file);
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        const TTestImage stored = ReadJpeg(file, JCS_EXT_BGR);
        const TTestImage expected = ReferenceSrgb(options.Icc, stored);
        // Makes sure that the profile changes the pixels; otherwise a plug-in that ignored it
        // would pass as well.
        ASSERT_FALSE(expected == stored);
        EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
    }
    // The DIB holds no CMYK: the plug-in applies a CMYK profile itself.
    {
        TJpegOptions cmyk;
        cmyk.Space = JCS_CMYK;
        cmyk.Icc = CmykProfile();
        const TBytes file = WriteJpeg(MakePattern(21, 7, 4), cmyk);
        const TDecoded decoded = Jpeg().Picture(file);
        ASSERT_EQ(decoded.Result, SPI_SUCCESS);
        const TTestImage expected = ReferenceCmykSrgb(cmyk.Icc, ReadJpeg(file, JCS_CMYK), true);
        // The profile's result must differ from the plain ink formula, so falling back to that
        // formula cannot pass.
        ASSERT_FALSE(expected == CmykToBgr(ReadJpeg(file, JCS_CMYK)));
        EXPECT_TRUE(decoded.Image == expected) << FirstDifference(decoded.Image, expected);
    }
    // A chunk missing from the sequence leaves no profile to apply.
    TJpegOptions options;
    options.Icc = WideProfile(true);
    TBytes file = WriteJpeg(MakePattern(8, 8, 3), options);
    for (size_t i = 2; i + 20 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xE2 && file[i + 17] == 2) {
            file[i + 17] = 3; // the second chunk numbered as a third
            break;
        }
    const TDecoded decoded = Jpeg().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // An incomplete profile is no error: the decode succeeds and the colours stay as stored.
    EXPECT_TRUE(decoded.Image == ReadJpeg(file, JCS_EXT_BGR));
}

TEST_F(JpegTest, ToleratesAMissingEndMarker)
{
    const TBytes file = WriteJpeg(MakePattern(24, 24, 3));
    const TDecoded whole = Jpeg().Picture(file);
    // The last two bytes are the end marker. The coded data before it is complete, so the picture
    // must equal that of the whole file.
    const TDecoded cut = Jpeg().Picture(TBytes(file.begin(), file.end() - 2));
    ASSERT_EQ(cut.Result, SPI_SUCCESS);
    EXPECT_TRUE(cut.Image == whole.Image);
}

}
