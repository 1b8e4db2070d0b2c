// PNG import plug-in over libpng: every colour type and bit depth, 16-bit
// samples scaled to 8, transparency from tRNS, Adam7 interlacing. libpng
// writes the rows straight into the DIB.
#include <spi.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <png.h>

#include "plugins/common/Exif.h"
#include "plugins/common/PluginFormat.h"

namespace {

constexpr size_t ReadPiece = 4096;

class TPngDecoder {
public:
    TPngDecoder(const uint8_t *Data, size_t Size, TProgress *Progress)
        : data_(Data), size_(Size), progress_(Progress)
    {
    }
    TPngDecoder(const TPngDecoder &) = delete;
    TPngDecoder &operator=(const TPngDecoder &) = delete;
    ~TPngDecoder()
    {
        if (png_ != nullptr)
            png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }

    int32_t ReadHead(TPictureHead &Head);
    int32_t Decode(TDibBlocks &Dib);

private:
    bool Open();
    void FillHead(TPictureHead &Head);
    void SetTransforms(int BitCount);
    void ReadColorSpace(TDibBlocks &Dib);
    int32_t FinishDamaged(TDibBlocks &Dib);

    static void OnError(png_structp Png, png_const_charp Message);
    static void OnWarning(png_structp, png_const_charp) {}
    static void OnRead(png_structp Png, png_bytep Out, size_t Bytes);

    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
    TProgress *progress_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::unique_ptr<png_bytep[]> rows_;
    int32_t failure_ = SPI_BROKEN_DATA;
    // Rows of the first pass read whole, for a file that fails later.
    uint32_t rowsDone_ = 0;
    int passes_ = 1;
};

void TPngDecoder::OnError(png_structp Png, png_const_charp Message)
{
    auto *self = static_cast<TPngDecoder *>(png_get_error_ptr(Png));
    if (Message != nullptr && std::strstr(Message, "memory") != nullptr)
        self->failure_ = SPI_NO_MEMORY;
    png_longjmp(Png, 1);
}

void TPngDecoder::OnRead(png_structp Png, png_bytep Out, size_t Bytes)
{
    auto *self = static_cast<TPngDecoder *>(png_get_io_ptr(Png));
    if (Bytes > self->size_ - self->position_)
        png_error(Png, "truncated");
    std::memcpy(Out, self->data_ + self->position_, Bytes);
    self->position_ += Bytes;
}

bool TPngDecoder::Open()
{
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png_ != nullptr)
        info_ = png_create_info_struct(png_);
    return info_ != nullptr;
}

void TPngDecoder::FillHead(TPictureHead &Head)
{
    // libpng's own limit (a million) would make a huge picture broken data;
    // the DIB bound refuses it as too large instead.
    png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    png_set_read_fn(png_, this, OnRead);
    // libpng asks for a chunk's data in pieces of this size, and a piece
    // cut short is lost whole: a small one keeps a truncated file's rows.
    png_set_compression_buffer_size(png_, ReadPiece);
    png_read_info(png_, info_);
    Head.Width = png_get_image_width(png_, info_);
    Head.Height = png_get_image_height(png_, info_);
    const int type = png_get_color_type(png_, info_);
    const bool transparent = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png_, info_, PNG_INFO_tRNS);
    if (transparent)
        Head.BitCount = 32;
    else if (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY)
        Head.BitCount = 8;
    else
        Head.BitCount = 24;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png_, info_, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
        Head.XDpi = ToDpi(x, 0.0254);
        Head.YDpi = ToDpi(y, 0.0254);
    }
    // Only an eXIf before the pixels counts: reading on to find a later one
    // would cost a decode.
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png_, info_, &exifSize, &exif) && exif != nullptr)
        Head.Orientation = ExifOrientation(exif, exifSize);
}

int32_t TPngDecoder::ReadHead(TPictureHead &Head)
{
    if (!Open())
        return SPI_NO_MEMORY;
    if (setjmp(png_jmpbuf(png_)) != 0)
        return failure_;
    FillHead(Head);
    return SPI_SUCCESS;
}

void TPngDecoder::SetTransforms(int BitCount)
{
    const int type = png_get_color_type(png_, info_);
    if (png_get_bit_depth(png_, info_) == 16)
        png_set_scale_16(png_);
    if (BitCount == 8) {
        if (type == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png_);
        else
            png_set_packing(png_);
    } else {
        // Palette to colour, low-depth grey to 8 bits, tRNS to alpha.
        png_set_expand(png_);
        if (!(type & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(png_);
        png_set_bgr(png_);
    }
}

// A palette shorter than the bit depth allows still gets a colour table of
// every index the rows can hold, so that no pixel points past it.
static uint32_t ColorCountOf(png_structp Png, png_infop Info)
{
    if (png_get_color_type(Png, Info) != PNG_COLOR_TYPE_PALETTE)
        return 256;
    return 1u << png_get_bit_depth(Png, Info);
}

// An embedded profile wins; an sRGB chunk says there is nothing to do;
// otherwise gAMA and cHRM say what the samples mean.
void TPngDecoder::ReadColorSpace(TDibBlocks &Dib)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &size) && profile != nullptr) {
        Dib.SetColorProfile(profile, size);
        return;
    }
    if (png_get_valid(png_, info_, PNG_INFO_sRGB))
        return;
    double gamma = 0;
    if (!png_get_gAMA(png_, info_, &gamma))
        return;
    TChromaticities c{};
    const bool primaries = png_get_cHRM(png_, info_, &c.WhiteX, &c.WhiteY, &c.RedX, &c.RedY, &c.GreenX, &c.GreenY,
                                        &c.BlueX, &c.BlueY) != 0;
    Dib.SetCalibration(gamma, primaries ? &c : nullptr);
}

// Rows of a plain file read before the failure are shown; an interlaced file
// has only scattered pixels until its last pass, so it shows nothing.
int32_t TPngDecoder::FinishDamaged(TDibBlocks &Dib)
{
    if (failure_ != SPI_BROKEN_DATA || passes_ != 1 || rowsDone_ == 0 || Dib.Bits() == nullptr)
        return failure_;
    Dib.MarkDamagedFrom(rowsDone_);
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

int32_t TPngDecoder::Decode(TDibBlocks &Dib)
{
    if (!Open())
        return SPI_NO_MEMORY;
    if (setjmp(png_jmpbuf(png_)) != 0)
        return FinishDamaged(Dib);
    TPictureHead head;
    FillHead(head);
    if (const int32_t check = CheckDibSize(head.Width, head.Height, head.BitCount); check != SPI_SUCCESS)
        return check;
    const uint32_t colors = head.BitCount == 8 ? ColorCountOf(png_, info_) : 0;
    SetTransforms(head.BitCount);
    const int passes = png_set_interlace_handling(png_);
    passes_ = passes;
    png_read_update_info(png_, info_);
    if (png_get_rowbytes(png_, info_) != size_t(head.Width) * size_t(head.BitCount / 8))
        return SPI_INTERNAL_ERROR;

    if (const int32_t made = Dib.Allocate(head.Width, head.Height, head.BitCount, colors); made != SPI_SUCCESS)
        return made;
    if (head.XDpi != 0 && head.YDpi != 0) {
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        png_get_pHYs(png_, info_, &x, &y, &unit);
        Dib.SetDensity(int32_t(std::min<png_uint_32>(x, 0x7fffffff)), int32_t(std::min<png_uint_32>(y, 0x7fffffff)));
    }
    if (png_get_color_type(png_, info_) == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        RGBQUAD *table = Dib.Colors();
        if (png_get_PLTE(png_, info_, &palette, &count) && palette != nullptr)
            for (int i = 0; i < count && uint32_t(i) < colors; ++i)
                table[i] = RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0};
    } else if (head.BitCount == 8) {
        FillGreyColors(Dib.Colors());
    }
    Dib.SetOrientation(head.Orientation);
    ReadColorSpace(Dib);
    if (!progress_->Start(passes * int32_t(head.Height)))
        return SPI_ABORTED;
    rows_.reset(new png_bytep[head.Height]);
    for (uint32_t y = 0; y < head.Height; ++y)
        rows_[y] = Dib.Row(y);
    // Adam7 passes run over the rows again; libpng fills in each pass's
    // pixels and keeps the others.
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < head.Height; ++y) {
            png_read_row(png_, rows_[y], nullptr);
            rowsDone_ = y + 1;
            if (!progress_->Report(int64_t(pass) * head.Height + y + 1))
                return SPI_ABORTED;
        }
    // What follows the last row (text chunks, IEND) no longer matters.
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    TPngDecoder decoder(Data, Size, nullptr);
    return decoder.ReadHead(Head);
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    TPngDecoder decoder(Data, Size, &Progress);
    return decoder.Decode(Dib);
}

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
