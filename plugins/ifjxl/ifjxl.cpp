// JPEG XL import plug-in over libjxl: every bit depth converted to 8 bits by
// libjxl itself, 8-bit grey with a grey table, BGR, or BGRA with straight
// alpha; the first frame of an animation as libjxl composes it; a cut or
// broken file as far as libjxl renders it. The pixels stay as stored: the
// orientation and the embedded colour profile are recorded for the shared
// exports to apply.
#include <spi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include "plugins/common/PluginFormat.h"

namespace {

// The data is fed in this many steps so that progress is reported, and an
// abort honoured, while the rows come in. libjxl decodes the groups that
// each step completes in parallel, so more steps cost it threads.
constexpr size_t FeedSteps = 24;

bool Matches(const uint8_t *Head)
{
    const JxlSignature signature = JxlSignatureCheck(Head, 12);
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

int BitCountOf(const JxlBasicInfo &Info)
{
    if (Info.alpha_bits > 0)
        return 32;
    return Info.num_color_channels == 1 ? 8 : 24;
}

int32_t FillHead(const JxlBasicInfo &Info, TPictureHead &Head)
{
    Head.Width = Info.xsize;
    Head.Height = Info.ysize;
    Head.BitCount = BitCountOf(Info);
    Head.Orientation = Info.orientation >= 1 && Info.orientation <= 8 ? int(Info.orientation) : 1;
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

bool IsSrgb(const JxlColorEncoding &Encoding)
{
    return Encoding.color_space != JXL_COLOR_SPACE_UNKNOWN && Encoding.color_space != JXL_COLOR_SPACE_XYB &&
           Encoding.white_point == JXL_WHITE_POINT_D65 &&
           (Encoding.color_space == JXL_COLOR_SPACE_GRAY || Encoding.primaries == JXL_PRIMARIES_SRGB) &&
           Encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

class TJxlPicture {
public:
    TJxlPicture(const uint8_t *Data, size_t Size) : data_(Data), size_(Size) {}

    int32_t ReadHead(TPictureHead &Head);
    int32_t Decode(TDibBlocks &Dib, TProgress &Progress);

private:
    int32_t Start(int Events);
    int32_t OnBasicInfo(TDibBlocks &Dib);
    int32_t OnColorEncoding(TDibBlocks &Dib);
    int32_t OnNeedImageBuffer(TDibBlocks &Dib);
    void TurnIntoDib(TDibBlocks &Dib) const;
    int32_t ShowDamaged(TDibBlocks &Dib);

    const uint8_t *data_;
    size_t size_;
    JxlDecoderPtr decoder_;
    JxlThreadParallelRunnerPtr runner_;
    JxlBasicInfo info_{};
    TPictureHead head_;
    TDibBlocks *dib_ = nullptr;
    uint32_t channels_ = 0;
};

int32_t TJxlPicture::Start(int Events)
{
    decoder_ = JxlDecoderMake(nullptr);
    if (!decoder_)
        return SPI_NO_MEMORY;
    if (JxlDecoderSubscribeEvents(decoder_.get(), Events) != JXL_DEC_SUCCESS)
        return SPI_INTERNAL_ERROR;
    return SPI_SUCCESS;
}

int32_t TJxlPicture::ReadHead(TPictureHead &Head)
{
    if (const int32_t started = Start(JXL_DEC_BASIC_INFO); started != SPI_SUCCESS)
        return started;
    JxlDecoderSetInput(decoder_.get(), data_, size_);
    if (JxlDecoderProcessInput(decoder_.get()) != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(decoder_.get(), &info_) != JXL_DEC_SUCCESS)
        return SPI_BROKEN_DATA;
    return FillHead(info_, Head);
}

int32_t TJxlPicture::OnBasicInfo(TDibBlocks &Dib)
{
    if (JxlDecoderGetBasicInfo(decoder_.get(), &info_) != JXL_DEC_SUCCESS)
        return SPI_BROKEN_DATA;
    if (const int32_t check = FillHead(info_, head_); check != SPI_SUCCESS)
        return check;
    channels_ = head_.BitCount == 8 ? 1 : head_.BitCount == 32 ? 4 : 3;
    // Zeroed, so that what a damaged file leaves unrendered is black, or
    // transparent, and never old memory.
    if (const int32_t made = Dib.Allocate(head_.Width, head_.Height, head_.BitCount, head_.BitCount == 8 ? 256 : 0,
                                          TDibRows::Zeroed);
        made != SPI_SUCCESS)
        return made;
    if (head_.BitCount == 8)
        FillGreyColors(Dib.Colors());
    Dib.SetOrientation(head_.Orientation);
    return SPI_SUCCESS;
}

// Pictures kept in their original colour space (lossless ones, mostly) carry
// its profile to the shared exports. The others are coded in libjxl's own
// space, which it converts to sRGB itself.
int32_t TJxlPicture::OnColorEncoding(TDibBlocks &Dib)
{
    if (!info_.uses_original_profile) {
        JxlColorEncoding srgb{};
        srgb.color_space = info_.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
        srgb.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
        JxlDecoderSetPreferredColorProfile(decoder_.get(), &srgb);
    }
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return SPI_SUCCESS;
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return SPI_SUCCESS;
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) ==
        JXL_DEC_SUCCESS)
        Dib.SetColorProfile(icc.data(), icc.size());
    return SPI_SUCCESS;
}

// libjxl writes top-down RGB rows straight into the DIB's block, padded to
// four bytes as the DIB's are: the fastest way it offers.
int32_t TJxlPicture::OnNeedImageBuffer(TDibBlocks &Dib)
{
    const JxlPixelFormat format = {channels_, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    size_t size = 0;
    if (JxlDecoderImageOutBufferSize(decoder_.get(), &format, &size) != JXL_DEC_SUCCESS ||
        size != Dib.Stride() * Dib.Height() ||
        JxlDecoderSetImageOutBuffer(decoder_.get(), &format, Dib.Bits(), size) != JXL_DEC_SUCCESS)
        return SPI_BROKEN_DATA;
    dib_ = &Dib;
    return SPI_SUCCESS;
}

// Top-down RGB rows become bottom-up BGR ones: rows exchanged from both ends
// at once, in one pass over the picture.
void TJxlPicture::TurnIntoDib(TDibBlocks &Dib) const
{
    const uint32_t height = Dib.Height();
    const size_t stride = Dib.Stride();
    const size_t used = size_t(Dib.Width()) * channels_;
    uint8_t *bits = Dib.Bits();
    auto swizzle = [this, used](uint8_t *Row) {
        if (channels_ == 1)
            return;
        for (size_t i = 0; i < used; i += channels_)
            std::swap(Row[i], Row[i + 2]);
    };
    for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t *a = bits + size_t(top) * stride;
        uint8_t *b = bits + size_t(bottom) * stride;
        std::swap_ranges(a, a + used, b);
        swizzle(a);
        swizzle(b);
    }
    if (height % 2 != 0)
        swizzle(bits + size_t(height / 2) * stride);
    Dib.ClearPadding();
}

// A file cut short or broken mid-way: what libjxl renders of it, the
// finished groups in full and the rest from what came of them (as a browser
// shows a picture loading); nothing when it renders nothing.
int32_t TJxlPicture::ShowDamaged(TDibBlocks &Dib)
{
    if (dib_ == nullptr || JxlDecoderFlushImage(decoder_.get()) != JXL_DEC_SUCCESS)
        return SPI_BROKEN_DATA;
    TurnIntoDib(Dib);
    Dib.SetDamaged();
    return SPI_SUCCESS;
}

int32_t TJxlPicture::Decode(TDibBlocks &Dib, TProgress &Progress)
{
    if (const int32_t started = Start(JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
        started != SPI_SUCCESS)
        return started;
    runner_ = JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!runner_ || JxlDecoderSetParallelRunner(decoder_.get(), JxlThreadParallelRunner, runner_.get()) !=
                        JXL_DEC_SUCCESS)
        return SPI_NO_MEMORY;
    // Orientation is applied once, by the shared exports, which also know
    // when it is not wanted.
    JxlDecoderSetKeepOrientation(decoder_.get(), JXL_TRUE);
    JxlDecoderSetUnpremultiplyAlpha(decoder_.get(), JXL_TRUE);
    if (!Progress.Start(int32_t(FeedSteps)))
        return SPI_ABORTED;
    const size_t step = size_ / FeedSteps + 1;
    size_t fed = std::min(size_, step);
    size_t steps = 1;
    JxlDecoderSetInput(decoder_.get(), data_, fed);
    if (fed == size_)
        JxlDecoderCloseInput(decoder_.get());
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder_.get());
        int32_t code = SPI_SUCCESS;
        switch (status) {
        case JXL_DEC_BASIC_INFO:
            code = OnBasicInfo(Dib);
            break;
        case JXL_DEC_COLOR_ENCODING:
            code = OnColorEncoding(Dib);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            code = OnNeedImageBuffer(Dib);
            break;
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture; the rest of an animation is not read.
            TurnIntoDib(Dib);
            return SPI_SUCCESS;
        case JXL_DEC_NEED_MORE_INPUT: {
            if (fed == size_)
                return ShowDamaged(Dib);
            // libjxl keeps what it has read and wants the rest from there on.
            const size_t unread = JxlDecoderReleaseInput(decoder_.get());
            const size_t from = fed - std::min(fed, unread);
            fed = std::min(size_, fed + step);
            if (!Progress.Report(int64_t(steps++)))
                return SPI_ABORTED;
            JxlDecoderSetInput(decoder_.get(), data_ + from, fed - from);
            if (fed == size_)
                JxlDecoderCloseInput(decoder_.get());
            break;
        }
        default:
            return ShowDamaged(Dib);
        }
        if (code != SPI_SUCCESS)
            return code;
    }
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    TJxlPicture picture(Data, Size);
    return picture.ReadHead(Head);
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    TJxlPicture picture(Data, Size);
    return picture.Decode(Dib, Progress);
}

const char *const InfoTexts[] = {"00IN", "Lumora JPEG XL plug-in 1.0 (libjxl)", "*.jxl", "JPEG XL"};

}

const TPluginFormat ThePluginFormat = {InfoTexts, 12, Matches, ReadHead, Decode};
