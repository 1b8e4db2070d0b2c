#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestMetadata.h"

namespace {

TSpiPlugin &Jxl()
{
    static TSpiPlugin plugin("ifjxl");
    return plugin;
}

TBytes EncodeJxl(const TPngPicture &Picture, const TToolCase &Case)
{
    return EncodeWith("cjxl",
                      {"{in}", "{out}", "-d", Case.Lossless ? "0" : "1", "-e", "3",
                       "--override_bitdepth=" + std::to_string(Case.Depth)},
                      {Picture}, ".jxl");
}

TTestImage DjxlOf(const TBytes &File, int Channels)
{
    return DecodeWith("djxl", {"{in}", "{out}", "--bits_per_sample=8"}, File, ".jxl", Channels);
}

class JxlPixelsTest : public TLeakCheckedParamTest<TToolCase> {};

TEST_P(JxlPixelsTest, EqualDjxl)
{
    const TToolCase &c = GetParam();
    const TPngPicture source = MakeSmoothPicture(c.Width, c.Height, c.Channels, c.Depth > 8 ? 16 : 8);
    const TBytes file = EncodeJxl(source, c);
    const TDecoded decoded = Jxl().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(decoded.Header.biBitCount, c.Channels == 1 ? 8 : c.Channels * 8);
    EXPECT_TRUE(decoded.PaddingZero);
    const int channels = c.Channels == 4 ? 4 : 3;
    const TTestImage ours = Expand(decoded.Image, channels);
    if (c.Depth == 8) {
        const TTestImage reference = DjxlOf(file, channels);
        EXPECT_GE(ReportMatch("ifjxl", c, ours, reference), 99) << FirstDifference(ours, reference);
        return;
    }
    // djxl 0.7 writes deeper pictures wrongly at 8 bits (a (64,128,192) pixel
    // comes out (179,254,242)), so the reference is the source picture itself.
    const TTestImage reference = ReadPng(WritePng(source), channels);
    EXPECT_GE(ReportMatch("ifjxl", c, ours, reference), c.Lossless ? 50 : 30);
}

const TToolCase JxlCases[] = {
    {"Colour", 64, 48, 3, 8, false},
    {"OddSize", 33, 17, 3, 8, false},
    {"OnePixel", 1, 1, 3, 8, false},
    {"Lossless", 19, 11, 3, 8, true},
    {"Alpha", 21, 13, 4, 8, false},
    {"AlphaLossless", 9, 9, 4, 8, true},
    {"Grey", 17, 9, 1, 8, false},
    {"GreyLossless", 17, 9, 1, 8, true},
    {"TenBit", 40, 30, 3, 10, false},
    {"TenBitLossless", 23, 19, 3, 10, true},
    {"TwelveBitAlpha", 25, 15, 4, 12, true},
    // Wider and taller than one 256-pixel group, so rows come in pieces.
    {"SeveralGroups", 300, 270, 3, 8, false},
    // A million pixels and more go into the DIB's block and are then put in
    // its order: odd sides, so that the rows' padding and the middle row,
    // which stays where it is, are met.
    {"LargeGrey", 1101, 953, 1, 8, false},
    {"LargeColour", 1101, 953, 3, 8, false},
    {"LargeAlpha", 1101, 953, 4, 8, false},
};

INSTANTIATE_TEST_SUITE_P(Jxl, JxlPixelsTest, ::testing::ValuesIn(JxlCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A JPEG whose EXIF block gives an orientation; cjxl carries it into the
// JPEG XL header.
TBytes JpegWithOrientation(const TTestImage &Image, int Orientation)
{
    const TBytes jpeg = WriteJpeg(Image);
    const uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                            0, uint8_t(Orientation), 0, 0, 0, 0, 0, 0};
    TBytes app1 = {0xFF, 0xE1, 0, uint8_t(2 + 6 + sizeof tiff), 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
    TBytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

class JxlOrientationTest : public TLeakCheckedParamTest<int> {};

// djxl applies the orientation itself; with orientation off the picture is
// as stored, as in a file without one.
TEST_P(JxlOrientationTest, TurnsThePictureAsDjxlDoes)
{
    const int orientation = GetParam();
    const TTestImage source = MakePattern(24, 14, 3);
    auto encode = [&source](int Orientation) {
        return RunCodecTool("cjxl", {"{in}", "{out}"}, {JpegWithOrientation(source, Orientation)}, ".jpg", ".jxl");
    };
    const TBytes file = encode(orientation);
    const TDecoded decoded = Jxl().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    static const char *const names[] = {"", "Exif1", "Exif2", "Exif3", "Exif4", "Exif5", "Exif6", "Exif7", "Exif8"};
    const TToolCase c = {names[orientation], 24, 14, 3, 8, true};
    const TTestImage turned = DjxlOf(file, 3);
    EXPECT_GE(ReportMatch("ifjxl", c, decoded.Image, turned), 99) << FirstDifference(decoded.Image, turned);
    PictureInfo info{};
    ASSERT_EQ(Jxl().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(uint32_t(info.width), turned.Width);
    EXPECT_EQ(uint32_t(info.height), turned.Height);

    const TOrientationOff off;
    const TDecoded stored = Jxl().Picture(file);
    ASSERT_EQ(stored.Result, SPI_SUCCESS);
    const TTestImage upright = DjxlOf(encode(1), 3);
    EXPECT_TRUE(stored.Image == upright) << FirstDifference(stored.Image, upright);
    ASSERT_EQ(Jxl().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.height, 14);
}

INSTANTIATE_TEST_SUITE_P(Jxl, JxlOrientationTest, ::testing::Range(1, 9),
                         [](const auto &Info) { return "Exif" + std::to_string(Info.param); });

class JxlTest : public TLeakCheckedTest {};

// A picture large enough for libjxl's threads: the same pixels as djxl's,
// progress that only goes forward (by rows, which come out late in the
// decode and quickly, so how many reports there are depends on timing), and
// a stop that holds.
TEST_F(JxlTest, DecodesALargePictureOnSeveralThreads)
{
    const TToolCase c = {"Threads", 1100, 1000, 3, 8, false};
    const TBytes file = EncodeJxl(MakeSmoothPicture(c.Width, c.Height, 3, 8), c);
    std::vector<std::pair<int32_t, int32_t>> calls;
    const TDecoded decoded = Jxl().Picture(file, [&](int32_t Num, int32_t Denom) {
        calls.emplace_back(Num, Denom);
        return 0;
    });
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_GE(ReportMatch("ifjxl", c, decoded.Image, DjxlOf(file, 3)), 99);
    ASSERT_GE(calls.size(), 2u);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GT(calls[i].first, calls[i - 1].first) << "call " << i;
    EXPECT_EQ(calls.back().first, calls.back().second);
    int made = 0;
    const TDecoded stopped = Jxl().Picture(file, [&](int32_t, int32_t) { return made++ == 1 ? 1 : 0; });
    EXPECT_EQ(stopped.Result, SPI_ABORTED);
    EXPECT_EQ(made, 2) << "called again after being asked to stop";
}

// A lossless picture keeps its colour space, and libjxl hands its profile
// over; the shared exports turn the picture into sRGB as lcms2 does, djxl
// gives it as stored.
TEST_F(JxlTest, ConvertsTheEmbeddedProfileToSrgb)
{
    const TToolCase c = {"WideProfile", 21, 13, 3, 8, true};
    TPngPicture source = MakeSmoothPicture(c.Width, c.Height, 3, 8);
    source.Icc = WideProfile();
    const TBytes file = EncodeJxl(source, c);
    const TDecoded decoded = Jxl().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    const TTestImage expected = ReferenceSrgb(source.Icc, DjxlOf(file, 3));
    EXPECT_GE(ReportMatch("ifjxl (against lcms2 on djxl)", c, decoded.Image, expected), 99)
        << FirstDifference(decoded.Image, expected);
}

// The top Rows rows of an image.
TTestImage TopRows(const TTestImage &Image, uint32_t Rows)
{
    TTestImage top = MakeImage(Image.Width, Rows, Image.Channels);
    std::copy(Image.Pixels.begin(), Image.Pixels.begin() + long(top.Pixels.size()), top.Pixels.begin());
    return top;
}

// libjxl renders a cut file as far as it can, the finished groups of 256 by
// 256 pixels in full and the others from what of them came (as a browser
// shows a picture loading); the rows below the last it rendered are
// mid-grey.
TEST_F(JxlTest, ShowsWhatATruncatedFileRenders)
{
    // The large one is decoded into the block first, then again row by row.
    const TToolCase cases[] = {{"Truncated", 200, 700, 3, 8, false}, {"TruncatedLarge", 1101, 953, 3, 8, false}};
    for (const TToolCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes file = EncodeJxl(MakeSmoothPicture(c.Width, c.Height, 3, 8), c);
        const TDecoded whole = Jxl().Picture(file);
        ASSERT_EQ(whole.Result, SPI_SUCCESS);
        EXPECT_EQ(Jxl().PictureInfoText(file), "");
        uint32_t last = 0;
        bool shown = false;
        for (int percent : {5, 30, 50, 70, 90, 99}) {
            SCOPED_TRACE(percent);
            const TBytes cut(file.begin(), file.begin() + long(file.size() * size_t(percent) / 100));
            const TDecoded decoded = Jxl().Picture(cut);
            if (decoded.Result != SPI_SUCCESS) {
                EXPECT_EQ(decoded.Result, SPI_BROKEN_DATA);
                EXPECT_FALSE(shown) << "a longer cut shows less";
                continue;
            }
            shown = true;
            EXPECT_EQ(Jxl().PictureInfoText(cut), "damaged");
            uint32_t rows = c.Height;
            const size_t row = size_t(c.Width) * 3;
            while (rows > 0 && std::all_of(decoded.Image.At(0, rows - 1), decoded.Image.At(0, rows - 1) + row,
                                           [](uint8_t Sample) { return Sample == 128; }))
                --rows;
            const double psnr = Psnr(TopRows(decoded.Image, rows), TopRows(whole.Image, rows));
            std::printf("| ifjxl | %d %% of %zu bytes | %u of %u rows shown | %.1f dB against the whole file |\n",
                        percent, file.size(), rows, c.Height, psnr);
            EXPECT_GT(rows, 0u);
            EXPECT_GE(rows, last);
            EXPECT_GE(psnr, 20);
            last = rows;
        }
        EXPECT_TRUE(shown);
    }
}

TTestImage Bgr(const TPngPicture &Picture)
{
    TTestImage image = MakeImage(Picture.Width, Picture.Height, 3);
    for (size_t i = 0; i < size_t(Picture.Width) * Picture.Height; ++i)
        for (int c = 0; c < 3; ++c)
            image.Pixels[i * 3 + c] = uint8_t(Picture.Samples[i * 3 + 2 - c]);
    return image;
}

// djxl writes an animation as APNG, whose default image is its first frame.
TEST_F(JxlTest, GivesTheFirstFrameOfAnAnimation)
{
    const TPngPicture first = MakeSmoothPicture(23, 14, 3, 8);
    const TPngPicture second = InvertedPicture(first);
    // Each frame shown for a while: frames of no duration are layers of the next.
    const TBytes gif =
        RunCodecTool("convert", {"-delay", "10", "{in}", "{out}"}, {WritePng(first), WritePng(second)}, ".png", ".gif");
    const TBytes file = RunCodecTool("cjxl", {"{in}", "{out}", "-d", "0"}, {gif}, ".gif", ".jxl");
    const TDecoded decoded = Jxl().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    const int channels = decoded.Header.biBitCount / 8;
    const TToolCase c = {"Animation", 23, 14, channels, 8, true};
    EXPECT_GE(ReportMatch("ifjxl", c, decoded.Image, DjxlOf(file, channels)), 99);
    const TTestImage colour = DjxlOf(file, 3);
    EXPECT_GT(Psnr(colour, Bgr(first)), Psnr(colour, Bgr(second)) + 10) << "not the first frame";
}

}
