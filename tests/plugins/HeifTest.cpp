/*
 * Compares what the ifheif plug-in decodes with what heif-convert makes of the same file. Most
 * files come from heif-enc through EncodeHeif; those with a stored orientation are built with
 * libheif's own encoder. Since both sides decode one lossy file, coding losses fall out of the
 * comparison, and a match score of 99 is asked for instead of equality. The last test needs no
 * encoder and checks by hand-made headers which brands the plug-in accepts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <libheif/heif.h>

#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestMetadata.h"

namespace {

TSpiPlugin &Heif()
{
    static TSpiPlugin plugin("ifheif");
    return plugin;
}

TBytes EncodeHeif(const std::vector<TPngPicture> &Pictures, const TToolCase &Case)
{
    // The depth goes in as -b and the quality as -q 80, with -L added for a lossless case. More
    // than one picture in Pictures makes a file with several images.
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
    // Depths of 10 and 12 start from 16-bit samples, so that the encoder has real precision to
    // reduce to the depth given by -b.
    const TBytes file = EncodeHeif({MakeSmoothPicture(c.Width, c.Height, c.Channels, c.Depth > 8 ? 16 : 8)}, c);
    const TDecoded decoded = Heif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // A grey source is expected as 24 bits like a colour one; just the four-channel cases give 32.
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

// heif-enc cannot ask for irot and imir, libheif's encoder can.
TBytes EncodeOrientedHeif(const TPngPicture &Picture, heif_orientation Orientation)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    heif_encoding_options *options = heif_encoding_options_alloc();
    TBytes out;
    // The chain stops at the first step that fails, leaving later pointers null and out empty. The
    // clean-up below runs either way, which is why it tests image and encoder, and the caller
    // recognises failure by the empty result.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_image_create(int(Picture.Width), int(Picture.Height), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &image).code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, int(Picture.Width), int(Picture.Height), 8).code ==
            heif_error_Ok) {
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Rows in the plane are stride bytes apart, which can be more than Width * 3, while
        // Samples is packed. The picture must have three channels of 8-bit samples, as the cast
        // keeps the low byte.
        for (uint32_t y = 0; y < Picture.Height; ++y)
            for (uint32_t x = 0; x < Picture.Width * 3; ++x)
                plane[size_t(y) * stride + x] = uint8_t(Picture.Samples[size_t(y) * Picture.Width * 3 + x]);
        heif_encoder_set_lossy_quality(encoder, 90);
        // The pixels are handed over unturned; the orientation is recorded in the file, so it has
        // to be set before the image is encoded.
        options->image_orientation = Orientation;
        heif_writer writer{};
        writer.writer_api_version = 1;
        // libheif takes a plain C function pointer, so the lambda captures nothing and gets the
        // output vector through the user pointer passed to heif_context_write.
        writer.write = [](heif_context *, const void *Data, size_t Size, void *User) {
            auto *bytes = static_cast<TBytes *>(User);
            bytes->insert(bytes->end(), static_cast<const uint8_t *>(Data), static_cast<const uint8_t *>(Data) + Size);
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
        };
        if (heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok)
            heif_context_write(context, &writer, &out);
    }
    heif_encoding_options_free(options);
    if (image != nullptr)
        heif_image_release(image);
    if (encoder != nullptr)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

class HeifOrientationTest : public TLeakCheckedParamTest<int> {};

// libheif applies irot and imir itself, for heif-convert as for the plug-in;
// with orientation off the picture is as stored, as in a file without them.
TEST_P(HeifOrientationTest, TurnsThePictureAsHeifConvertDoes)
{
    const int orientation = GetParam();
    const TPngPicture source = MakeSmoothPicture(24, 14, 3, 8);
    const TBytes file = EncodeOrientedHeif(source, heif_orientation(orientation));
    ASSERT_FALSE(file.empty());
    const TDecoded decoded = Heif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // Indexed directly by the orientation; entry 0 is a placeholder because the values start at 1.
    static const char *const names[] = {"", "Exif1", "Exif2", "Exif3", "Exif4", "Exif5", "Exif6", "Exif7", "Exif8"};
    const TToolCase c = {names[orientation], 24, 14, 3, 8, false};
    const TTestImage turned = HeifConvertOf(file, 3);
    EXPECT_GE(ReportMatch("ifheif", c, decoded.Image, turned), 99) << FirstDifference(decoded.Image, turned);
    // Orientations 5 to 8 swap the axes, so the 24 x 14 source becomes 14 wide. The unequal sides
    // make a missed turn visible in the size.
    EXPECT_EQ(decoded.Image.Width, orientation >= 5 ? 14u : 24u);
    // The size reported without decoding must be the turned one too, or a caller would lay out the
    // wrong shape.
    PictureInfo info{};
    ASSERT_EQ(Heif().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(uint32_t(info.width), turned.Width);
    EXPECT_EQ(uint32_t(info.height), turned.Height);

}

INSTANTIATE_TEST_SUITE_P(Heif, HeifOrientationTest, ::testing::Range(1, 9),
                         [](const auto &Info) { return "Exif" + std::to_string(Info.param); });

class HeifTest : public TLeakCheckedTest {};

// heif-enc keeps the PNG's profile as a colr box; the shared exports turn
// the picture into sRGB as lcms2 does, heif-convert gives it as stored.
TEST_F(HeifTest, ConvertsTheColrProfileToSrgb)
{
    const TToolCase c = {"WideProfile", 21, 13, 3, 8, false};
    TPngPicture source = MakeSmoothPicture(c.Width, c.Height, 3, 8);
    source.Icc = WideProfile();
    const TBytes file = EncodeHeif({source}, c);
    const TDecoded decoded = Heif().Picture(file);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // heif-convert gives the stored colours, and converting them with the source's profile makes
    // the reference.
    const TTestImage expected = ReferenceSrgb(source.Icc, HeifConvertOf(file, 3));
    EXPECT_GE(ReportMatch("ifheif (against lcms2 on heif-convert)", c, decoded.Image, expected), 99)
        << FirstDifference(decoded.Image, expected);
}

TEST_F(HeifTest, GivesThePrimaryImageOfACollection)
{
    const TToolCase c = {"Collection", 24, 16, 3, 8, false};
    const TPngPicture primary = MakeSmoothPicture(c.Width, c.Height, 3, 8);
    // The second image is the inverse of the first, so picking the wrong one cannot reach the
    // match score.
    const TBytes collection = EncodeHeif({primary, InvertedPicture(primary)}, c);
    const TDecoded decoded = Heif().Picture(collection);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    // heif-convert writes a file per image of a collection; the primary
    // image alone, encoded the same way, decodes to the same pixels.
    EXPECT_GE(ReportMatch("ifheif", c, decoded.Image, HeifConvertOf(EncodeHeif({primary}, c), 3)), 99)
        << "not the primary image";
}

TEST_F(HeifTest, LeavesAvifToIfavif)
{
    // An ftyp box of 24 bytes: size, type, major brand at offset 8, minor version, then the
    // compatible brands mif1 and miaf.
    TBytes avif = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0,
                   'm', 'i', 'f', '1', 'm', 'i', 'a', 'f'};
    avif.resize(2048);
    EXPECT_EQ(Heif().IsSupported("photo.avif", avif), 0);
    TBytes heic = avif;
    std::memcpy(&heic[8], "heic", 4);
    EXPECT_NE(Heif().IsSupported("photo.heic", heic), 0);
    // With the major brand replaced, no avif is left in the header, so the general brand mif1 must
    // be accepted as HEIF.
    std::memcpy(&heic[8], "mif1", 4);
    EXPECT_NE(Heif().IsSupported("photo.heif", heic), 0);
}

}
