// AVIF import plug-in over libavif: 8-, 10- and 12-bit pictures converted to
// 8-bit BGR or straight-alpha BGRA by libavif itself, the first frame of an
// image sequence. libavif applies no irot/imir; they, and the colr ICC
// profile, are recorded for the shared exports to apply.
#include <spi.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include <avif/avif.h>

#include "plugins/common/IsoMedia.h"
#include "plugins/common/PluginFormat.h"

namespace {

// Rows are converted in about this many bands, so that progress is reported,
// and an abort honoured, while they come in. Each band is converted with
// BandMargin rows of its neighbours on each side, so that chroma upsampling
// at a band's edge sees the same samples as over the whole picture.
constexpr uint32_t Bands = 50;
constexpr uint32_t MinBandRows = 16;
constexpr uint32_t BandMargin = 2;

struct TDecoderDeleter {
    void operator()(avifDecoder *Decoder) const { avifDecoderDestroy(Decoder); }
};
using TDecoderPtr = std::unique_ptr<avifDecoder, TDecoderDeleter>;

int32_t CodeOf(avifResult Result)
{
    switch (Result) {
    case AVIF_RESULT_OK:
        return SPI_SUCCESS;
    case AVIF_RESULT_OUT_OF_MEMORY:
        return SPI_NO_MEMORY;
    default:
        return SPI_BROKEN_DATA;
    }
}

int OrientationOf(const avifImage &Image)
{
    const int turns = (Image.transformFlags & AVIF_TRANSFORM_IROT) ? Image.irot.angle & 3 : 0;
    const int mirror = (Image.transformFlags & AVIF_TRANSFORM_IMIR) ? 1 + (Image.imir.mode & 1) : 0;
    return ExifOrientationOf(turns, mirror);
}

TDecoderPtr Parse(const uint8_t *Data, size_t Size, int32_t &Code)
{
    TDecoderPtr decoder(avifDecoderCreate());
    if (!decoder) {
        Code = SPI_NO_MEMORY;
        return nullptr;
    }
    decoder->maxThreads = 8;
    // The DIB bound is checked on the picture's own size, so that a picture
    // too large to show is refused as such.
    decoder->imageDimensionLimit = 0;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    Code = CodeOf(avifDecoderSetIOMemory(decoder.get(), Data, Size));
    if (Code == SPI_SUCCESS)
        Code = CodeOf(avifDecoderParse(decoder.get()));
    // Beyond the pixel count that libavif (and the DIB bound) allows, which it
    // tells only in words.
    if (Code == SPI_BROKEN_DATA && std::strstr(decoder->diag.error, "too large") != nullptr)
        Code = SPI_NO_MEMORY;
    return Code == SPI_SUCCESS ? std::move(decoder) : nullptr;
}

int32_t FillHead(const avifDecoder &Decoder, TPictureHead &Head)
{
    Head.Width = Decoder.image->width;
    Head.Height = Decoder.image->height;
    Head.BitCount = Decoder.alphaPresent ? 32 : 24;
    Head.Orientation = OrientationOf(*Decoder.image);
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

// One band of rows of the decoded picture, with its margins, as an image of
// its own that borrows the picture's planes.
avifImage BandOf(const avifImage &Image, uint32_t First, uint32_t Rows)
{
    avifImage band = Image;
    band.height = Rows;
    band.imageOwnsYUVPlanes = AVIF_FALSE;
    band.imageOwnsAlphaPlane = AVIF_FALSE;
    avifPixelFormatInfo info;
    avifGetPixelFormatInfo(Image.yuvFormat, &info);
    for (int plane = 0; plane < AVIF_PLANE_COUNT_YUV; ++plane) {
        if (Image.yuvPlanes[plane] == nullptr)
            continue;
        const uint32_t row = plane == AVIF_CHAN_Y ? First : First >> info.chromaShiftY;
        band.yuvPlanes[plane] = Image.yuvPlanes[plane] + size_t(row) * Image.yuvRowBytes[plane];
    }
    if (Image.alphaPlane != nullptr)
        band.alphaPlane = Image.alphaPlane + size_t(First) * Image.alphaRowBytes;
    return band;
}

int32_t Convert(const avifImage &Image, int BitCount, TDibBlocks &Dib, TProgress &Progress)
{
    const bool alpha = BitCount == 32;
    const uint32_t channels = alpha ? 4 : 3;
    const uint32_t height = Dib.Height();
    const size_t rowBytes = size_t(Dib.Width()) * channels;
    // Even, so that every band starts on a whole chroma sample.
    const uint32_t bandRows = std::max(MinBandRows, (height / Bands + 1) & ~1u);
    std::vector<uint8_t> band(rowBytes * std::min(height, bandRows + 2 * BandMargin));
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &Image);
    rgb.depth = 8;
    rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.rowBytes = uint32_t(rowBytes);
    rgb.pixels = band.data();
    for (uint32_t top = 0; top < height; top += bandRows) {
        const uint32_t bottom = std::min(height, top + bandRows);
        const uint32_t first = top > BandMargin ? top - BandMargin : 0;
        const uint32_t last = std::min(height, bottom + BandMargin);
        avifImage part = BandOf(Image, first, last - first);
        rgb.height = last - first;
        if (const avifResult converted = avifImageYUVToRGB(&part, &rgb); converted != AVIF_RESULT_OK)
            return CodeOf(converted);
        for (uint32_t y = top; y < bottom; ++y)
            std::memcpy(Dib.Row(y), band.data() + size_t(y - first) * rowBytes, rowBytes);
        if (!Progress.Report(bottom))
            return SPI_ABORTED;
    }
    return SPI_SUCCESS;
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    int32_t code = SPI_SUCCESS;
    const TDecoderPtr decoder = Parse(Data, Size, code);
    return decoder ? FillHead(*decoder, Head) : code;
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    int32_t code = SPI_SUCCESS;
    const TDecoderPtr decoder = Parse(Data, Size, code);
    if (!decoder)
        return code;
    TPictureHead head;
    if (const int32_t read = FillHead(*decoder, head); read != SPI_SUCCESS)
        return read;
    if (!Progress.Start(int32_t(head.Height)))
        return SPI_ABORTED;
    // The first frame of a sequence; a still picture is its only frame.
    if (const int32_t decoded = CodeOf(avifDecoderNextImage(decoder.get())); decoded != SPI_SUCCESS)
        return decoded;
    const avifImage &image = *decoder->image;
    if (image.width != head.Width || image.height != head.Height || image.yuvPlanes[AVIF_CHAN_Y] == nullptr)
        return SPI_BROKEN_DATA;
    if (const int32_t made = Dib.Allocate(head.Width, head.Height, head.BitCount, 0); made != SPI_SUCCESS)
        return made;
    if (const int32_t converted = Convert(image, head.BitCount, Dib, Progress); converted != SPI_SUCCESS)
        return converted;
    Dib.ClearPadding();
    Dib.SetOrientation(head.Orientation);
    if (image.icc.size > 0)
        Dib.SetColorProfile(image.icc.data, image.icc.size);
    return SPI_SUCCESS;
}

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
