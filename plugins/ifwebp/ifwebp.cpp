// WebP import plug-in over libwebp: lossy and lossless pictures decoded
// straight into the DIB (libwebp flips the rows itself), alpha as 32-bit,
// and the first frame of an animation as the demuxer composes it.
#include <spi.h>

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "plugins/common/PluginFormat.h"

namespace {

// The data is fed in this many steps so that progress is reported, and an
// abort honoured, while the rows come in.
constexpr size_t FeedSteps = 128;

int32_t CodeOf(VP8StatusCode Status)
{
    return Status == VP8_STATUS_OUT_OF_MEMORY ? SPI_NO_MEMORY : SPI_BROKEN_DATA;
}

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
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

struct TIDecoderDeleter {
    void operator()(WebPIDecoder *Decoder) const { WebPIDelete(Decoder); }
};

int32_t DecodeStill(const uint8_t *Data, size_t Size, const TPictureHead &Head, TDibBlocks &Dib,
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
    const size_t step = Size / FeedSteps + 1;
    for (size_t fed = 0; fed < Size;) {
        fed = Size - fed > step ? fed + step : Size;
        // The same buffer, longer each time: libwebp reads it in place.
        const VP8StatusCode status = WebPIUpdate(decoder.get(), Data, fed);
        if (status == VP8_STATUS_OK)
            return SPI_SUCCESS;
        if (status != VP8_STATUS_SUSPENDED)
            return CodeOf(status);
        int rows = 0;
        if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) != nullptr &&
            !Progress.Report(rows < int(Head.Height) ? rows : int(Head.Height) - 1))
            return SPI_ABORTED;
    }
    return SPI_BROKEN_DATA;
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

bool Matches(const uint8_t *Head)
{
    return std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0;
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
    if (!Progress.Start(int32_t(head.Height)))
        return SPI_ABORTED;
    const int32_t decoded =
        features.has_animation ? DecodeFirstFrame(Data, Size, Dib) : DecodeStill(Data, Size, head, Dib, Progress);
    if (decoded == SPI_SUCCESS)
        Dib.ClearPadding();
    return decoded;
}

const char *const InfoTexts[] = {"00IN", "Lumora WebP plug-in 1.0 (libwebp)", "*.webp", "WebP"};

}

const TPluginFormat ThePluginFormat = {InfoTexts, 12, Matches, ReadHead, Decode};
