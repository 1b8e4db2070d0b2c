// JPEG XL import plug-in over libjxl: every bit depth converted to 8 bits by
// libjxl itself, 8-bit grey with a grey table, BGR, or BGRA with straight
// alpha; the first frame of an animation as libjxl composes it; a cut or
// broken file as far as libjxl renders it. The pixels stay as stored: the
// orientation and the embedded colour profile are recorded for the shared
// exports to apply.
//
// libjxl writes the picture straight into the DIB's block, top-down in RGB
// order, and one pass then puts the rows in the DIB's order. Its output
// callback would tell which rows are done, but libjxl 0.7 then keeps a
// floating-point copy of the whole picture (four times the DIB) and takes a
// fifth longer; it serves only to learn how far a damaged file renders.
#include <spi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include "plugins/common/ParallelRows.h"
#include "plugins/common/PluginFormat.h"
#include "JxlRunner.h"

namespace {

// Below this many pixels a picture is decoded on the calling thread alone,
// row by row: threads and the block would save little, and progress comes in
// small steps.
constexpr uint64_t ParallelPixels = uint64_t(1) << 20;
// libjxl's groups, unless the encoder was told otherwise: the job with one
// task per group is the bulk of the decode, and progress follows it.
constexpr uint32_t GroupSide = 256;
// Row pairs per thread at the least in the pass that puts the rows in order.
constexpr uint32_t MinPairsPerThread = 64;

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

// The top-down RGB (or RGBA, or grey) rows libjxl wrote into the DIB's block
// turned into bottom-up BGR rows: row pairs swap places, their pixels their
// red and blue.
void ToDibOrder(TDibBlocks &Dib)
{
    const uint32_t height = Dib.Height();
    const size_t stride = Dib.Stride();
    const uint32_t channels = uint32_t(Dib.BitCount() / 8);
    const uint32_t width = Dib.Width();
    const size_t used = size_t(width) * channels;
    ForRowRanges((height + 1) / 2, MinPairsPerThread, [&](uint32_t First, uint32_t Last) {
        std::vector<uint8_t> spare(used);
        for (uint32_t y = First; y < Last; ++y) {
            uint8_t *top = Dib.Bits() + size_t(y) * stride;
            uint8_t *bottom = Dib.Bits() + size_t(height - 1 - y) * stride;
            std::memcpy(spare.data(), top, used);
            if (channels == 1) {
                std::memcpy(top, bottom, used);
                std::memcpy(bottom, spare.data(), used);
                continue;
            }
            // The middle row of an odd height swaps with itself.
            if (top != bottom)
                CopyRgbAsBgr(bottom, top, width, channels);
            CopyRgbAsBgr(spare.data(), bottom, width, channels);
        }
    });
}

// Into the DIB's block, or row by row through libjxl's callback (for small
// pictures, and to see how far a damaged one renders).
enum class TJxlOutput { Block, Rows };

class TJxlPicture {
public:
    TJxlPicture(const uint8_t *Data, size_t Size) : data_(Data), size_(Size) {}

    int32_t ReadHead(TPictureHead &Head);
    // A large damaged file is decoded again with its rows delivered one by
    // one, which say how far it renders.
    int32_t Decode(TDibBlocks &Dib, TProgress &Progress);

private:
    // Damaged is set when a decode into the block failed after its start.
    int32_t Decode(TDibBlocks &Dib, TProgress &Progress, TJxlOutput Output, bool &Damaged);
    int32_t Start(int Events);
    int32_t OnBasicInfo(TDibBlocks &Dib);
    int32_t OnColorEncoding(TDibBlocks &Dib);
    int32_t OnNeedImageBuffer(TDibBlocks &Dib);
    static void OnPixels(void *Opaque, size_t X, size_t Y, size_t Count, const void *Pixels);
    void ReportProgress(uint32_t Done, uint32_t Tasks);
    int32_t ShowDamaged(TDibBlocks &Dib);

    const uint8_t *data_;
    size_t size_;
    JxlDecoderPtr decoder_;
    std::unique_ptr<TJxlRunner> runner_;
    TProgress *progress_ = nullptr;
    TJxlOutput output_ = TJxlOutput::Block;
    bool stopped_ = false; // the host asked to stop
    JxlBasicInfo info_{};
    TPictureHead head_;
    TDibBlocks *dib_ = nullptr;
    uint32_t channels_ = 0;
    // Pixels delivered in each row and in all, from libjxl's threads.
    std::unique_ptr<std::atomic<uint32_t>[]> delivered_;
    std::atomic<uint64_t> pixels_{0};
};

int32_t TJxlPicture::Start(int Events)
{
    decoder_ = JxlDecoderMake(nullptr);
    if (!decoder_)
        return SPI_NO_MEMORY;
    if (JxlDecoderSubscribeEvents(decoder_.get(), Events) != JXL_DEC_SUCCESS)
        return SPI_INTERNAL_ERROR;
    // Orientation is applied once, by the shared exports, which also know
    // when it is not wanted; the sizes are then the stored picture's.
    JxlDecoderSetKeepOrientation(decoder_.get(), JXL_TRUE);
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
    if (uint64_t(head_.Width) * head_.Height < ParallelPixels)
        output_ = TJxlOutput::Rows;
    if (output_ == TJxlOutput::Rows)
        delivered_.reset(new std::atomic<uint32_t>[head_.Height]());
    // Zeroed, so that a pixel of a damaged file that libjxl never renders
    // is black, or transparent, and never old memory.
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

// Called from libjxl's threads, each on its own pixels, the calling thread
// among them.
void TJxlPicture::OnPixels(void *Opaque, size_t X, size_t Y, size_t Count, const void *Pixels)
{
    auto *self = static_cast<TJxlPicture *>(Opaque);
    if (Y >= self->head_.Height || X >= self->head_.Width || Count > self->head_.Width - X)
        return;
    const auto *in = static_cast<const uint8_t *>(Pixels);
    const uint32_t channels = self->channels_;
    uint8_t *out = self->dib_->Row(uint32_t(Y)) + X * channels;
    if (channels == 1)
        std::memcpy(out, in, Count);
    else
        CopyRgbAsBgr(in, out, Count, channels);
    self->delivered_[Y].fetch_add(uint32_t(Count), std::memory_order_relaxed);
    self->pixels_.fetch_add(Count, std::memory_order_relaxed);
    if (self->runner_->OnCallingThread())
        self->ReportProgress(0, 0);
}

// On the calling thread only. The rows delivered so far, when they are
// counted; else the share done of the job of one task per group (the only
// job after whose start a stop is known to leave libjxl sound).
void TJxlPicture::ReportProgress(uint32_t Done, uint32_t Tasks)
{
    if (stopped_)
        return;
    int64_t rows = 0;
    if (output_ == TJxlOutput::Rows) {
        rows = int64_t(pixels_.load(std::memory_order_relaxed) / head_.Width);
    } else {
        const uint32_t groups = ((head_.Width + GroupSide - 1) / GroupSide) * ((head_.Height + GroupSide - 1) / GroupSide);
        if (Tasks != groups)
            return;
        rows = int64_t(uint64_t(head_.Height) * Done / Tasks);
    }
    if (!progress_->Report(rows)) {
        stopped_ = true;
        runner_->Stop();
    }
}

int32_t TJxlPicture::OnNeedImageBuffer(TDibBlocks &Dib)
{
    dib_ = &Dib;
    if (output_ == TJxlOutput::Rows) {
        const JxlPixelFormat pixels = {channels_, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        return JxlDecoderSetImageOutCallback(decoder_.get(), &pixels, OnPixels, this) == JXL_DEC_SUCCESS
                   ? SPI_SUCCESS
                   : SPI_BROKEN_DATA;
    }
    // Rows as long as the DIB's, padding and all.
    const JxlPixelFormat format = {channels_, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    size_t size = 0;
    if (JxlDecoderImageOutBufferSize(decoder_.get(), &format, &size) != JXL_DEC_SUCCESS ||
        size > Dib.Stride() * Dib.Height())
        return SPI_INTERNAL_ERROR;
    return JxlDecoderSetImageOutBuffer(decoder_.get(), &format, Dib.Bits(), size) == JXL_DEC_SUCCESS
               ? SPI_SUCCESS
               : SPI_BROKEN_DATA;
}

// A file cut short or broken mid-way: what libjxl renders of it, the
// finished groups in full and the rest from what came of them (as a browser
// shows a picture loading); nothing when it renders nothing.
int32_t TJxlPicture::ShowDamaged(TDibBlocks &Dib)
{
    if (stopped_)
        return SPI_ABORTED;
    if (dib_ == nullptr || JxlDecoderFlushImage(decoder_.get()) != JXL_DEC_SUCCESS)
        return SPI_BROKEN_DATA;
    uint32_t rows = 0;
    while (rows < head_.Height && delivered_[rows].load(std::memory_order_relaxed) >= head_.Width)
        ++rows;
    if (rows == 0)
        return SPI_BROKEN_DATA;
    Dib.MarkDamagedFrom(rows);
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

int32_t TJxlPicture::Decode(TDibBlocks &Dib, TProgress &Progress)
{
    bool damaged = false;
    const int32_t decoded = Decode(Dib, Progress, TJxlOutput::Block, damaged);
    if (!damaged)
        return decoded;
    TDibBlocks rows;
    TJxlPicture again(data_, size_);
    const int32_t shown = again.Decode(rows, Progress, TJxlOutput::Rows, damaged);
    if (shown == SPI_SUCCESS)
        Dib.Swap(rows);
    return shown;
}

int32_t TJxlPicture::Decode(TDibBlocks &Dib, TProgress &Progress, TJxlOutput Output, bool &Damaged)
{
    output_ = Output;
    Damaged = false;
    if (const int32_t started = Start(JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
        started != SPI_SUCCESS)
        return started;
    const unsigned cores = std::thread::hardware_concurrency();
    runner_ = std::make_unique<TJxlRunner>(cores > 1 ? cores - 1 : 0);
    if (JxlDecoderSetParallelRunner(decoder_.get(), TJxlRunner::Run, runner_.get()) != JXL_DEC_SUCCESS)
        return SPI_NO_MEMORY;
    runner_->SetProgressHook(
        [](void *Self, uint32_t Done, uint32_t Tasks) { static_cast<TJxlPicture *>(Self)->ReportProgress(Done, Tasks); },
        this);
    JxlDecoderSetUnpremultiplyAlpha(decoder_.get(), JXL_TRUE);
    progress_ = &Progress;
    // All of the data at once: libjxl then decodes its groups in parallel.
    JxlDecoderSetInput(decoder_.get(), data_, size_);
    JxlDecoderCloseInput(decoder_.get());
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder_.get());
        int32_t code = SPI_SUCCESS;
        switch (status) {
        case JXL_DEC_BASIC_INFO:
            code = OnBasicInfo(Dib);
            runner_->SetSerial(uint64_t(head_.Width) * head_.Height < ParallelPixels);
            // The second decode of a damaged file goes on from where the
            // first one's reports stopped.
            if (code == SPI_SUCCESS && Output == TJxlOutput::Block && !Progress.Start(int32_t(head_.Height)))
                return SPI_ABORTED;
            break;
        case JXL_DEC_COLOR_ENCODING:
            code = OnColorEncoding(Dib);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            code = OnNeedImageBuffer(Dib);
            break;
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture; the rest of an animation is not read.
            if (stopped_)
                return SPI_ABORTED;
            if (output_ == TJxlOutput::Block)
                ToDibOrder(Dib);
            Dib.ClearPadding();
            return SPI_SUCCESS;
        default:
            if (output_ == TJxlOutput::Block) {
                if (stopped_)
                    return SPI_ABORTED;
                Damaged = dib_ != nullptr;
                return SPI_BROKEN_DATA;
            }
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

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
