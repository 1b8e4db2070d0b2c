// WebP import plug-in over libwebp: lossy and lossless pictures decoded
// straight into the DIB (libwebp flips the rows itself), alpha as 32-bit,
// and the first frame of an animation as the demuxer composes it.
#include <spi.h>

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "plugins/common/Exif.h"
#include "plugins/common/PluginFormat.h"

namespace {

// The data is fed in steps so that progress is reported, and an abort
// honoured, while the rows come in. libwebp's lossless decoder pays for every
// stop (about a quarter percent of the decode each; the lossy one hardly
// anything), so a lossless picture gets about one step per two percent.
constexpr size_t LossySteps = 128;
constexpr size_t LosslessSteps = 50;

int32_t CodeOf(VP8StatusCode Status)
{
    return Status == VP8_STATUS_OUT_OF_MEMORY ? SPI_NO_MEMORY : SPI_BROKEN_DATA;
}

struct TDemuxDeleter {
    void operator()(WebPDemuxer *Demuxer) const { WebPDemuxDelete(Demuxer); }
};

// The EXIF and ICCP chunks of an extended file, as far as the data goes: the
// chunk headers are walked, the pixels are not read.
class TMetadata {
public:
    TMetadata(const uint8_t *Data, size_t Size)
    {
        const WebPData data = {Data, Size};
        demuxer_.reset(WebPDemuxPartial(&data, nullptr));
    }
    int Orientation() const
    {
        const WebPData exif = Chunk("EXIF");
        return ExifOrientation(exif.bytes, exif.size);
    }
    WebPData Profile() const { return Chunk("ICCP"); }

private:
    WebPData Chunk(const char *FourCc) const
    {
        WebPChunkIterator chunk;
        WebPData found = {nullptr, 0};
        if (demuxer_ && WebPDemuxGetChunk(demuxer_.get(), FourCc, 1, &chunk)) {
            found = chunk.chunk;
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        return found;
    }

    std::unique_ptr<WebPDemuxer, TDemuxDeleter> demuxer_;
};

int32_t ReadFeatures(const uint8_t *Data, size_t Size, WebPBitstreamFeatures &Features, TPictureHead &Head)
{
    const VP8StatusCode status = WebPGetFeatures(Data, Size, &Features);
    if (status != VP8_STATUS_OK)
        return CodeOf(status);
    if (Features.width <= 0 || Features.height <= 0)
        return SPI_BROKEN_DATA;
    Head.Width = uint32_t(Features.width);
    Head.Height = uint32_t(Features.height);
    // An animation's first frame need not cover its canvas.
    Head.BitCount = Features.has_alpha || Features.has_animation ? 32 : 24;
    Head.Orientation = TMetadata(Data, Size).Orientation();
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

struct TIDecoderDeleter {
    void operator()(WebPIDecoder *Decoder) const { WebPIDelete(Decoder); }
};

int32_t DecodeStill(const uint8_t *Data, size_t Size, const TPictureHead &Head, bool Lossless, TDibBlocks &Dib,
                    TProgress &Progress)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return SPI_INTERNAL_ERROR;
    config.output.colorspace = Head.BitCount == 32 ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = Dib.Bits();
    config.output.u.RGBA.stride = int(Dib.Stride());
    config.output.u.RGBA.size = Dib.Stride() * Dib.Height();
    config.options.flip = 1;
    std::unique_ptr<WebPIDecoder, TIDecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        return SPI_NO_MEMORY;
    const size_t step = Size / (Lossless ? LosslessSteps : LossySteps) + 1;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (size_t fed = 0; fed < Size && status == VP8_STATUS_SUSPENDED;) {
        fed = Size - fed > step ? fed + step : Size;
        // The same buffer, longer each time: libwebp reads it in place.
        status = WebPIUpdate(decoder.get(), Data, fed);
        if (status == VP8_STATUS_OK)
            return SPI_SUCCESS;
        int rows = 0;
        if (status == VP8_STATUS_SUSPENDED && WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) != nullptr &&
            !Progress.Report(rows < int(Head.Height) ? rows : int(Head.Height) - 1))
            return SPI_ABORTED;
    }
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        return SPI_NO_MEMORY;
    // Cut short or broken: the rows that came out before are shown.
    int rows = 0;
    if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) == nullptr || rows <= 0)
        return SPI_BROKEN_DATA;
    Dib.MarkDamagedFrom(uint32_t(rows) < Head.Height ? uint32_t(rows) : Head.Height);
    return SPI_SUCCESS;
}

struct TAnimDecoderDeleter {
    void operator()(WebPAnimDecoder *Decoder) const { WebPAnimDecoderDelete(Decoder); }
};

int32_t DecodeFirstFrame(const uint8_t *Data, size_t Size, TDibBlocks &Dib)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return SPI_INTERNAL_ERROR;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data = {Data, Size};
    std::unique_ptr<WebPAnimDecoder, TAnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder)
        return SPI_BROKEN_DATA;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != Dib.Width() ||
        info.canvas_height != Dib.Height())
        return SPI_BROKEN_DATA;
    uint8_t *canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr)
        return SPI_BROKEN_DATA;
    const size_t row = size_t(Dib.Width()) * 4;
    for (uint32_t y = 0; y < Dib.Height(); ++y)
        std::memcpy(Dib.Row(y), canvas + y * row, row);
    return SPI_SUCCESS;
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    WebPBitstreamFeatures features;
    return ReadFeatures(Data, Size, features, Head);
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    WebPBitstreamFeatures features;
    TPictureHead head;
    if (const int32_t read = ReadFeatures(Data, Size, features, head); read != SPI_SUCCESS)
        return read;
    if (const int32_t made = Dib.Allocate(head.Width, head.Height, head.BitCount, 0); made != SPI_SUCCESS)
        return made;
    Dib.SetOrientation(head.Orientation);
    const WebPData profile = TMetadata(Data, Size).Profile();
    if (profile.bytes != nullptr)
        Dib.SetColorProfile(profile.bytes, profile.size);
    if (!Progress.Start(int32_t(head.Height)))
        return SPI_ABORTED;
    const int32_t decoded =
        features.has_animation ? DecodeFirstFrame(Data, Size, Dib)
                               : DecodeStill(Data, Size, head, features.format == 2, Dib, Progress);
    if (decoded == SPI_SUCCESS)
        Dib.ClearPadding();
    return decoded;
}

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
