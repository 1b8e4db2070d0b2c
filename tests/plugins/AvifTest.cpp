/*
 * Checks the ifavif plug-in against independent decoders: pictures made in memory are encoded by
 * avifenc, decoded through the plug-in, and compared with what avifdec, heif-convert or a
 * reference colour conversion gives for the same bytes. The helpers start external programs, so a
 * missing or failing tool ends the test with an exception. A limit of 99 asks for identical
 * pixels, while the lower limits of 30 and 35 serve comparisons with the source or with a separate
 * encoding. The brand test needs no tool and works on hand-made header bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestMetadata.h"

namespace {

// The function-local static is built on the first call and then shared by the tests of this
// process, so the plug-in is not set up again for each case.
TSpiPlugin &Avif()
{
    static TSpiPlugin plugin("ifavif");
    return plugin;
}

struct TAvifCase {
    TToolCase Picture;
    const char *Yuv; // avifenc's chroma layout
};

std::ostream &operator<<(std::ostream &Out, const TAvifCase &Case)
{
    return Out << Case.Picture;
}

TBytes EncodeAvif(const std::vector<TPngPicture> &Frames, const TToolCase &Case, const char *Yuv,
                  const std::vector<std::string> &Extra = {})
{
    // Speed 10 is avifenc's fastest setting and one job keeps it to a single worker; the pixels
    // are judged against a decode of the same file, so compression quality hardly matters.
    std::vector<std::string> args = {"-s", "10", "-j", "1", "-d", std::to_string(Case.Depth), "-y", Yuv};
    if (Case.Lossless)
        args.push_back("-l");
    args.insert(args.end(), Extra.begin(), Extra.end());
    // The file names come last, after Extra. {in} grows into one path per frame, in order, so two
    // frames make avifenc write a sequence.
    args.insert(args.end(), {"{in}", "{out}"});
    return EncodeWith("avifenc", args, Frames, ".avif");
}

TTestImage AvifdecOf(const TBytes &File, int Channels)
{
    return DecodeWith("avifdec", {"-d", "8", "{in}", "{out}"}, File, ".avif", Channels);
}

class AvifPixelsTest : public TLeakCheckedParamTest<TAvifCase> {};

// libavif converts every depth to 8 bits itself, for avifdec as for the
// plug-in, so even 10- and 12-bit pictures match exactly.
TEST_P(AvifPixelsTest, EqualAvifdec)
{
    const TToolCase &c = GetParam().Picture;
    // PNG has no 10- or 12-bit samples, so deeper cases start from a 16-bit source and avifenc's
    // -d option reduces it to the wanted depth.
    const TBytes file =
        EncodeAvif({MakeSmoothPicture(c.Width, c.Height, c.Channels, c.Depth > 8 ? 16 : 8)}, c, GetParam().Yuv);
    const TDecoded decoded = Avif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // Grey has no output layout of its own: one channel is expected as 24-bit colour, and only
    // alpha makes it 32-bit.
    const int channels = c.Channels == 4 ? 4 : 3;
    EXPECT_EQ(decoded.Header.biBitCount, channels * 8);
    EXPECT_TRUE(decoded.PaddingZero);
    const TTestImage reference = AvifdecOf(file, channels);
    EXPECT_GE(ReportMatch("ifavif", c, decoded.Image, reference), 99) << FirstDifference(decoded.Image, reference);
}

// Odd sides matter with subsampled chroma: 33 by 17 in 420 has 17 by 9 chroma samples, the last
// column and row of them only partly covered by the picture.
const TAvifCase AvifCases[] = {
    {{"Colour420", 64, 48, 3, 8, false}, "420"},
    {{"OddSize420", 33, 17, 3, 8, false}, "420"},
    {{"OnePixel", 1, 1, 3, 8, false}, "444"},
    {{"Colour444", 31, 7, 3, 8, false}, "444"},
    {{"Lossless", 19, 11, 3, 8, true}, "444"},
    {{"Alpha", 21, 13, 4, 8, false}, "420"},
    {{"Grey", 17, 9, 1, 8, false}, "400"},
    {{"TenBit", 40, 30, 3, 10, false}, "420"},
    {{"TenBitAlpha", 23, 19, 4, 10, false}, "444"},
    {{"TwelveBit", 25, 15, 3, 12, false}, "422"},
    // Across many bands of rows, with their chroma margins.
    {{"TallOdd420", 7, 333, 3, 8, false}, "420"},
};

// The names become part of the test names, so gtest needs them unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Avif, AvifPixelsTest, ::testing::ValuesIn(AvifCases),
                         [](const auto &Info) { return std::string(Info.param.Picture.Name); });

struct TAvifOrientation {
    const char *Name;
    std::vector<std::string> Boxes; // avifenc's --irot and --imir
};

std::ostream &operator<<(std::ostream &Out, const TAvifOrientation &Case)
{
    return Out << Case.Name;
}

class AvifOrientationTest : public TLeakCheckedParamTest<TAvifOrientation> {};

// libheif reads AVIF too and applies irot and imir itself: an independent
// reference for where every pixel goes.
TEST_P(AvifOrientationTest, TurnsThePictureAsLibheifDoes)
{
    // Lossless 444 leaves no subsampled chroma for the two decoders to interpolate differently.
    // The sides differ, so a quarter turn shows in the size as well: 24 by 14 becomes 14 by 24.
    const TToolCase c = {GetParam().Name, 24, 14, 3, 8, true};
    const TBytes file = EncodeAvif({MakeSmoothPicture(c.Width, c.Height, 3, 8)}, c, "444", GetParam().Boxes);
    const TDecoded decoded = Avif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    const TTestImage turned = DecodeWith("heif-convert", {"{in}", "{out}"}, file, ".avif", 3);
    ASSERT_EQ(decoded.Image.Width, turned.Width);
    ASSERT_EQ(decoded.Image.Height, turned.Height);
    EXPECT_GE(ReportMatch("ifavif (against heif-convert)", c, decoded.Image, turned), 99);
    // The size given without decoding has to be the turned one too, or a caller would lay out the
    // picture with its sides swapped.
    PictureInfo info{};
    ASSERT_EQ(Avif().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(uint32_t(info.width), turned.Width);
    EXPECT_EQ(uint32_t(info.height), turned.Height);

    // Holds until the end of the test, so it has to come after the turned decode above. The same
    // file must now give the stored pixels, which avifdec writes without applying irot or imir.
    const TOrientationOff off;
    const TDecoded stored = Avif().Picture(file);
    ASSERT_EQ(stored.Result, SPI_SUCCESS);
    const TTestImage avifdec = AvifdecOf(file, 3);
    EXPECT_TRUE(stored.Image == avifdec) << FirstDifference(stored.Image, avifdec);
}

// These are all eight ways to turn and mirror a rectangle. irot counts quarter turns
// anticlockwise, so 3 is a single turn to the right; imir is applied after irot.
const TAvifOrientation AvifOrientations[] = {
    {"None", {}},
    {"MirrorLeftRight", {"--imir", "1"}},
    {"HalfTurn", {"--irot", "2"}},
    {"MirrorTopBottom", {"--imir", "0"}},
    {"QuarterLeftMirrorTopBottom", {"--irot", "1", "--imir", "0"}},
    {"QuarterRight", {"--irot", "3"}},
    {"QuarterLeftMirrorLeftRight", {"--irot", "1", "--imir", "1"}},
    {"QuarterLeft", {"--irot", "1"}},
};

INSTANTIATE_TEST_SUITE_P(Avif, AvifOrientationTest, ::testing::ValuesIn(AvifOrientations),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class AvifTest : public TLeakCheckedTest {};

// Colour stored multiplied by alpha comes out straight, as avifdec gives it.
TEST_F(AvifTest, GivesPremultipliedAlphaStraight)
{
    const TToolCase c = {"PremultipliedAlpha", 21, 13, 4, 8, true};
    const TPngPicture source = MakeSmoothPicture(c.Width, c.Height, 4, 8);
    const TBytes file = EncodeAvif({source}, c, "444", {"--premultiply"});
    const TDecoded decoded = Avif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    const TTestImage reference = AvifdecOf(file, 4);
    EXPECT_GE(ReportMatch("ifavif", c, decoded.Image, reference), 99) << FirstDifference(decoded.Image, reference);
    // Multiplied colour would be far darker than the source's where alpha is low.
    EXPECT_GE(Psnr(decoded.Image, ReadPng(WritePng(source), 4)), 30);
}

// The colr profile goes to the shared exports, which turn the picture into
// sRGB as lcms2 does; avifdec gives the pixels as stored.
TEST_F(AvifTest, ConvertsTheColrProfileToSrgb)
{
    const TToolCase c = {"WideProfile", 21, 13, 3, 8, true};
    TPngPicture source = MakeSmoothPicture(c.Width, c.Height, 3, 8);
    source.Icc = WideProfile();
    const TBytes file = EncodeAvif({source}, c, "444");
    const TDecoded decoded = Avif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // The same profile is applied to avifdec's unconverted pixels, so a plug-in that ignored the
    // profile would differ from this reference.
    const TTestImage expected = ReferenceSrgb(source.Icc, AvifdecOf(file, 3));
    EXPECT_GE(ReportMatch("ifavif (against lcms2 on avifdec)", c, decoded.Image, expected), 99)
        << FirstDifference(decoded.Image, expected);
}

TEST_F(AvifTest, GivesTheFirstFrameOfASequence)
{
    const TToolCase c = {"Sequence", 24, 16, 3, 8, false};
    const TPngPicture first = MakeSmoothPicture(c.Width, c.Height, 3, 8);
    // The second frame is the negative of the first, so decoding the wrong one falls far below the
    // limit of 35. The still is a separate lossy encoding, hence no demand for equality with it.
    const TBytes sequence = EncodeAvif({first, InvertedPicture(first)}, c, "444");
    const TBytes still = EncodeAvif({first}, c, "444");
    const TDecoded decoded = Avif().Picture(sequence);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // avifenc may give a sequence an alpha track of its own.
    const int channels = decoded.Header.biBitCount / 8;
    EXPECT_GE(ReportMatch("ifavif", c, decoded.Image, AvifdecOf(sequence, channels)), 99);
    EXPECT_GE(Psnr(decoded.Image, AvifdecOf(still, channels)), 35) << "not the first frame";
}

TEST_F(AvifTest, IgnoresAHeifFileWithHevcInside)
{
    // An ftyp box of 24 bytes: major brand at offset 8, minor version at 12, compatible brands at
    // 16 and 20. The zeros up to 2048 bytes only fill the buffer.
    TBytes heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                   'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
    heic.resize(2048);
    EXPECT_EQ(Avif().IsSupported("photo.heic", heic), 0);
    TBytes avif = heic;
    // The major brand is now the general mif1, so avif appears only among the compatible brands
    // and has to be found there.
    std::memcpy(&avif[8], "mif1", 4);
    std::memcpy(&avif[20], "avif", 4);
    EXPECT_NE(Avif().IsSupported("photo.avif", avif), 0);
}

}
