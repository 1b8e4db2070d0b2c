// HEIF import plug-in over libheif: the primary image of the file (a grid of
// tiles, as phones write, included), 8-bit BGR or straight-alpha BGRA, deeper
// pictures scaled to 8 bits with rounding. libheif applies clap, irot and
// imir itself, in their order, and says nothing of them; with orientation
// switched off the plug-in reads irot and imir from the file and turns the
// picture back. The colr ICC profile is recorded for the shared exports.
#include <spi.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include <libheif/heif.h>

#include "plugins/common/IsoMedia.h"
#include "plugins/common/Orientation.h"
#include "plugins/common/PluginFormat.h"

namespace {

// What a coded picture may exceed its shown size by (coding blocks, clap),
// and the bound no picture needs to go below.
constexpr int CodingMargin = 512;
constexpr int MinDecodeBound = 4096;

struct TContextDeleter {
    void operator()(heif_context *Context) const { heif_context_free(Context); }
};
struct THandleDeleter {
    void operator()(heif_image_handle *Handle) const { heif_image_handle_release(Handle); }
};
struct TImageDeleter {
    void operator()(heif_image *Image) const { heif_image_release(Image); }
};
struct TOptionsDeleter {
    void operator()(heif_decoding_options *Options) const { heif_decoding_options_free(Options); }
};

int32_t CodeOf(const heif_error &Error)
{
    if (Error.code == heif_error_Ok)
        return SPI_SUCCESS;
    if (Error.code == heif_error_Memory_allocation_error)
        return SPI_NO_MEMORY;
    return SPI_BROKEN_DATA;
}

class THeifPicture {
public:
    int32_t Open(const uint8_t *Data, size_t Size);
    int32_t ReadHead(TPictureHead &Head) const;
    int32_t Decode(TDibBlocks &Dib, TProgress &Progress);

private:
    static void OnProgress(heif_progress_step Step, int Progress, void *User);
    static void OnStart(heif_progress_step Step, int Max, void *User);
    void CopyRows(const uint8_t *Plane, size_t Stride, int BitCount, int Bits, TDibBlocks &Dib);

    std::unique_ptr<heif_context, TContextDeleter> context_;
    std::unique_ptr<heif_image_handle, THandleDeleter> handle_;
    TProgress *progress_ = nullptr;
    int64_t height_ = 0;
    int tiles_ = 0;
    bool aborted_ = false;
    // What libheif's irot and imir did, to be undone; 1 when orientation is wanted.
    int undo_ = 1;
};

int32_t THeifPicture::Open(const uint8_t *Data, size_t Size)
{
    if (!OrientationWanted())
        undo_ = PrimaryItemOrientation(Data, Size);
    context_.reset(heif_context_alloc());
    if (!context_)
        return SPI_NO_MEMORY;
    // Its default bound is smaller than the DIB's; the DIB bound decides.
    heif_context_set_maximum_image_size_limit(context_.get(), int(MaxDibSide));
    if (const int32_t read = CodeOf(heif_context_read_from_memory_without_copy(context_.get(), Data, Size, nullptr));
        read != SPI_SUCCESS)
        return read;
    heif_image_handle *handle = nullptr;
    if (const int32_t got = CodeOf(heif_context_get_primary_image_handle(context_.get(), &handle));
        got != SPI_SUCCESS)
        return got;
    handle_.reset(handle);
    // libheif sizes what it decodes by the coded stream, which may claim far
    // more than the picture does (a fuzzed file made it take 2.4 GB for a
    // 24 x 16 picture); it refuses a side beyond its bound, so the bound
    // becomes the picture's larger side with room for coding blocks.
    const int side = std::max(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
    heif_context_set_maximum_image_size_limit(context_.get(),
                                              std::clamp(side + CodingMargin, MinDecodeBound, int(MaxDibSide)));
    return SPI_SUCCESS;
}

int32_t THeifPicture::ReadHead(TPictureHead &Head) const
{
    const int width = heif_image_handle_get_width(handle_.get());
    const int height = heif_image_handle_get_height(handle_.get());
    if (width <= 0 || height <= 0)
        return SPI_BROKEN_DATA;
    const bool swapped = SwapsSides(undo_);
    Head.Width = uint32_t(swapped ? height : width);
    Head.Height = uint32_t(swapped ? width : height);
    Head.BitCount = heif_image_handle_has_alpha_channel(handle_.get()) ? 32 : 24;
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

// libheif reports progress only for the tiles of a grid, and cannot be
// stopped; an abort waits for the decode and then ends it. The tiles take
// the first half of the way, the copy into the DIB the rest (or all of it
// for a picture of one tile).
void THeifPicture::OnStart(heif_progress_step Step, int Max, void *User)
{
    if (Step == heif_progress_step_load_tile)
        static_cast<THeifPicture *>(User)->tiles_ = Max;
}

void THeifPicture::OnProgress(heif_progress_step Step, int Progress, void *User)
{
    auto *self = static_cast<THeifPicture *>(User);
    if (Step != heif_progress_step_load_tile || self->tiles_ <= 0 || self->aborted_)
        return;
    if (!self->progress_->Report(int64_t(Progress) * self->height_ / self->tiles_))
        self->aborted_ = true;
}

// Samples deeper than 8 bits come as 16-bit little-endian words holding Bits
// significant bits.
void THeifPicture::CopyRows(const uint8_t *Plane, size_t Stride, int BitCount, int Bits, TDibBlocks &Dib)
{
    const uint32_t channels = BitCount / 8;
    const uint32_t width = Dib.Width();
    const uint32_t maximum = (1u << Bits) - 1;
    for (uint32_t y = 0; y < Dib.Height() && !aborted_; ++y) {
        const uint8_t *in = Plane + size_t(y) * Stride;
        uint8_t *out = Dib.Row(y);
        if (Bits == 8) {
            CopyRgbAsBgr(in, out, width, channels);
        } else {
            for (uint32_t x = 0; x < width; ++x, out += channels) {
                uint8_t rgba[4];
                for (uint32_t c = 0; c < channels; ++c, in += 2) {
                    const uint32_t sample = std::min<uint32_t>(uint32_t(in[0]) | uint32_t(in[1]) << 8, maximum);
                    rgba[c] = uint8_t((sample * 255 + maximum / 2) / maximum);
                }
                out[0] = rgba[2];
                out[1] = rgba[1];
                out[2] = rgba[0];
                if (channels == 4)
                    out[3] = rgba[3];
            }
        }
        const int64_t done = tiles_ > 0 ? height_ + y + 1 : 2 * (int64_t(y) + 1);
        if (!progress_->Report(done))
            aborted_ = true;
    }
}

int32_t THeifPicture::Decode(TDibBlocks &Dib, TProgress &Progress)
{
    TPictureHead head;
    if (const int32_t read = ReadHead(head); read != SPI_SUCCESS)
        return read;
    progress_ = &Progress;
    height_ = head.Height;
    if (!Progress.Start(int32_t(head.Height) * 2))
        return SPI_ABORTED;
    const int luma = heif_image_handle_get_luma_bits_per_pixel(handle_.get());
    const bool deep = luma > 8;
    const bool alpha = head.BitCount == 32;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, TOptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return SPI_NO_MEMORY;
    options->start_progress = OnStart;
    options->on_progress = OnProgress;
    options->progress_user_data = this;
    heif_image *decoded = nullptr;
    const heif_error error = heif_decode_image(handle_.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
    const std::unique_ptr<heif_image, TImageDeleter> image(decoded);
    if (const int32_t code = CodeOf(error); code != SPI_SUCCESS)
        return code;
    if (aborted_)
        return SPI_ABORTED;
    // The DIB is made as libheif turned the picture, and turned back at the end.
    const bool swapped = SwapsSides(undo_);
    const uint32_t width = swapped ? head.Height : head.Width;
    const uint32_t height = swapped ? head.Width : head.Height;
    if (!image || heif_image_get_primary_width(image.get()) != int(width) ||
        heif_image_get_primary_height(image.get()) != int(height))
        return SPI_BROKEN_DATA;
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const size_t sampleBytes = deep ? 2 : 1;
    if (plane == nullptr || bits < 8 || bits > 16 || (bits > 8) != deep ||
        size_t(stride) < size_t(width) * (head.BitCount / 8) * sampleBytes)
        return SPI_BROKEN_DATA;
    if (const int32_t made = Dib.Allocate(width, height, head.BitCount, 0); made != SPI_SUCCESS)
        return made;
    CopyRows(plane, size_t(stride), head.BitCount, bits, Dib);
    if (aborted_)
        return SPI_ABORTED;
    Dib.ClearPadding();
    // A quarter turn one way is undone by one the other way; the rest undo themselves.
    if (undo_ != 1)
        if (const int32_t turned = Orient(Dib, undo_ == 6 ? 8 : undo_ == 8 ? 6 : undo_); turned != SPI_SUCCESS)
            return turned;
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle_.get());
    if (profile == heif_color_profile_type_rICC || profile == heif_color_profile_type_prof) {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle_.get());
        std::unique_ptr<uint8_t[]> icc(new uint8_t[size ? size : 1]);
        if (size > 0 && heif_image_handle_get_raw_color_profile(handle_.get(), icc.get()).code == heif_error_Ok)
            Dib.SetColorProfile(icc.get(), size);
    }
    return SPI_SUCCESS;
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    THeifPicture picture;
    if (const int32_t opened = picture.Open(Data, Size); opened != SPI_SUCCESS)
        return opened;
    return picture.ReadHead(Head);
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    THeifPicture picture;
    if (const int32_t opened = picture.Open(Data, Size); opened != SPI_SUCCESS)
        return opened;
    return picture.Decode(Dib, Progress);
}

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
