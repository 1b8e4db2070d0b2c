// JPEG import plug-in over libjpeg-turbo: the library decodes straight into
// the DIB rows in BGR order, so the pixels are written once. A profile and a
// the orientation are applied band by band on worker threads while the next
// band is decoded.
#include <spi.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "plugins/common/BandPipeline.h"
#include "plugins/common/ColorProfile.h"
#include "plugins/common/Exif.h"
#include "plugins/common/Orientation.h"
#include "plugins/common/PluginFormat.h"

namespace {

// A progressive file may hold any number of scans, each a pass over the whole
// picture; real encoders stay far below this.
constexpr int MaxScans = 1000;
// libjpeg's own working memory beside the DIB. A progressive file keeps every
// coefficient until the last scan, and a few kilobytes of scans can claim
// gigabytes of them.
constexpr long MaxWorkingMemory = 1L << 30;

class TJpegDecoder {
public:
    explicit TJpegDecoder(TProgress *Progress) : progress_(Progress) {}
    TJpegDecoder(const TJpegDecoder &) = delete;
    TJpegDecoder &operator=(const TJpegDecoder &) = delete;
    ~TJpegDecoder()
    {
        // Its workers may still be on the bands of a failed decode.
        pipeline_.reset();
        if (created_)
            jpeg_destroy_decompress(&cinfo_);
    }

    int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head);
    int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib);

private:
    bool Open(const uint8_t *Data, size_t Size);
    int32_t FillHead(TPictureHead &Head) const;
    void ReadRows(TBandPipeline &Pipeline);
    JDIMENSION FirstFilledRow() const;
    void ReadCmykRows(TDibBlocks &Dib);
    std::vector<uint8_t> ReadProfile();
    int32_t FinishDamaged(TDibBlocks &Dib);
    void NoteDamage();
    [[noreturn]] void Fail(int32_t Code);

    static void OnError(j_common_ptr Info);
    static void OnMessage(j_common_ptr Info, int Level);
    static void OnOutput(j_common_ptr) {}
    static void OnProgress(j_common_ptr Info);
    static void OnInitSource(j_decompress_ptr) {}
    static boolean OnFillInput(j_decompress_ptr Info);
    static void OnSkipInput(j_decompress_ptr Info, long Bytes);
    static void OnTermSource(j_decompress_ptr) {}

    jpeg_decompress_struct cinfo_{};
    jpeg_error_mgr error_{};
    jpeg_progress_mgr monitor_{};
    jpeg_source_mgr source_{};
    std::jmp_buf jump_{};
    TProgress *progress_;
    int32_t failure_ = SPI_BROKEN_DATA;
    bool created_ = false;
    bool decoding_ = false; // past the header, in the scans
    // Where data first went missing or bad: the first output row not yet
    // out, and the scan being read.
    bool damaged_ = false;
    JDIMENSION damageRow_ = 0;
    int damageScan_ = 0;
    // Members, so that a failure's longjmp past Decode's frame still frees
    // them; the pipeline uses the RGB profile.
    std::unique_ptr<TCmykToSrgb> cmykProfile_;
    std::unique_ptr<TRgbToSrgb> rgbProfile_;
    std::unique_ptr<TBandPipeline> pipeline_;
};

TJpegDecoder *DecoderOf(j_common_ptr Info)
{
    return static_cast<TJpegDecoder *>(Info->client_data);
}

void TJpegDecoder::Fail(int32_t Code)
{
    failure_ = Code;
    std::longjmp(jump_, 1);
}

void TJpegDecoder::OnError(j_common_ptr Info)
{
    const int code = Info->err->msg_code;
    const bool memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE || code == JERR_IMAGE_TOO_BIG;
    DecoderOf(Info)->Fail(memory ? SPI_NO_MEMORY : SPI_BROKEN_DATA);
}

void TJpegDecoder::NoteDamage()
{
    if (damaged_)
        return;
    damaged_ = true;
    damageRow_ = cinfo_.output_scanline;
    damageScan_ = cinfo_.input_scan_number;
}

void TJpegDecoder::OnMessage(j_common_ptr Info, int Level)
{
    // The entropy decoder warns and fills in grey where data is missing or
    // broken (a truncated, lying or corrupt file): the picture is damaged
    // from there on. Other warnings (stray bytes between markers, odd JFIF
    // versions) leave the pixels whole.
    if (Level >= 0)
        return;
    const jpeg_error_mgr *error = Info->err;
    switch (error->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        DecoderOf(Info)->NoteDamage();
        return;
    default:
        break;
    }
    // jerror.h numbers this one differently from the library built with
    // arithmetic coding, so it is known by its text.
    static const char arithmetic[] = "Corrupt JPEG data: bad arithmetic code";
    if (error->msg_code >= 0 && error->msg_code <= error->last_jpeg_message &&
        error->jpeg_message_table[error->msg_code] != nullptr &&
        std::strcmp(error->jpeg_message_table[error->msg_code], arithmetic) == 0)
        DecoderOf(Info)->NoteDamage();
}

// Past the end the source supplies an end marker, as libjpeg's memory source
// does, but without its warning: a file that lacks only its end marker is
// whole, and data really missing shows as the Huffman decoder's warning. The
// arithmetic decoder gives none, so running out of its data is the damage.
boolean TJpegDecoder::OnFillInput(j_decompress_ptr Info)
{
    TJpegDecoder *self = DecoderOf(reinterpret_cast<j_common_ptr>(Info));
    if (self->decoding_ && Info->arith_code)
        self->NoteDamage();
    static const JOCTET end[2] = {0xFF, JPEG_EOI};
    Info->src->next_input_byte = end;
    Info->src->bytes_in_buffer = 2;
    return TRUE;
}

void TJpegDecoder::OnSkipInput(j_decompress_ptr Info, long Bytes)
{
    jpeg_source_mgr *src = Info->src;
    if (Bytes <= 0)
        return;
    while (size_t(Bytes) > src->bytes_in_buffer) {
        Bytes -= long(src->bytes_in_buffer);
        OnFillInput(Info);
    }
    src->next_input_byte += Bytes;
    src->bytes_in_buffer -= size_t(Bytes);
}

void TJpegDecoder::OnProgress(j_common_ptr Info)
{
    TJpegDecoder *self = DecoderOf(Info);
    if (self->cinfo_.input_scan_number > MaxScans)
        self->Fail(SPI_BROKEN_DATA);
    const jpeg_progress_mgr &p = self->monitor_;
    if (self->progress_ == nullptr || p.total_passes <= 0 || p.pass_limit <= 0)
        return;
    const double done = (p.completed_passes + double(p.pass_counter) / double(p.pass_limit)) / p.total_passes;
    const int64_t rows = self->cinfo_.output_height ? self->cinfo_.output_height : self->cinfo_.image_height;
    // The last step is reported once every row is in place.
    int64_t num = static_cast<int64_t>(done * double(rows));
    if (num >= rows)
        num = rows - 1;
    if (!self->progress_->Report(num))
        self->Fail(SPI_ABORTED);
}

// Must be called straight after setjmp: libjpeg reports failures by longjmp.
bool TJpegDecoder::Open(const uint8_t *Data, size_t Size)
{
    cinfo_.err = jpeg_std_error(&error_);
    error_.error_exit = OnError;
    error_.emit_message = OnMessage;
    error_.output_message = OnOutput;
    // Set first: creation keeps it, and may already fail through OnError.
    cinfo_.client_data = this;
    created_ = true;
    jpeg_create_decompress(&cinfo_);
    cinfo_.mem->max_memory_to_use = MaxWorkingMemory;
    source_.init_source = OnInitSource;
    source_.fill_input_buffer = OnFillInput;
    source_.skip_input_data = OnSkipInput;
    source_.resync_to_restart = jpeg_resync_to_restart;
    source_.term_source = OnTermSource;
    source_.next_input_byte = Data;
    source_.bytes_in_buffer = Size;
    cinfo_.src = &source_;
    jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
    return jpeg_read_header(&cinfo_, TRUE) == JPEG_HEADER_OK;
}

// libjpeg refuses a side beyond JPEG_MAX_DIMENSION only when decoding
// starts; it is refused here, before the DIB is made.
int32_t TJpegDecoder::FillHead(TPictureHead &Head) const
{
    Head.Width = cinfo_.image_width;
    Head.Height = cinfo_.image_height;
    Head.BitCount = cinfo_.jpeg_color_space == JCS_GRAYSCALE ? 8 : 24;
    if (cinfo_.density_unit == 1) {
        Head.XDpi = cinfo_.X_density;
        Head.YDpi = cinfo_.Y_density;
    } else if (cinfo_.density_unit == 2) {
        Head.XDpi = ToDpi(cinfo_.X_density, 2.54);
        Head.YDpi = ToDpi(cinfo_.Y_density, 2.54);
    }
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            Head.Orientation = ExifOrientation(m->data, m->data_length);
            break;
        }
    return cinfo_.image_width > JPEG_MAX_DIMENSION || cinfo_.image_height > JPEG_MAX_DIMENSION ? SPI_NO_MEMORY
                                                                                               : SPI_SUCCESS;
}

int32_t TJpegDecoder::ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    if (setjmp(jump_) != 0)
        return failure_;
    if (!Open(Data, Size))
        return SPI_BROKEN_DATA;
    return FillHead(Head);
}

int32_t TJpegDecoder::Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib)
{
    if (setjmp(jump_) != 0)
        return failure_;
    if (!Open(Data, Size))
        return SPI_BROKEN_DATA;
    TPictureHead head;
    if (const int32_t filled = FillHead(head); filled != SPI_SUCCESS)
        return filled;
    const bool cmyk = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
    if (head.BitCount == 8)
        cinfo_.out_color_space = JCS_GRAYSCALE;
    else
        cinfo_.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    // The orientation and an RGB profile are applied here, band by band
    // while the rows are in the cache, rather than by the kit in later
    // passes over the whole picture.
    const int orientation = !cmyk && OrientationWanted() ? head.Orientation : 1;
    const bool swapped = SwapsSides(orientation);
    const uint32_t dibWidth = swapped ? head.Height : head.Width;
    const uint32_t dibHeight = swapped ? head.Width : head.Height;
    if (const int32_t made = Dib.Allocate(dibWidth, dibHeight, head.BitCount, head.BitCount == 8 ? 256 : 0);
        made != SPI_SUCCESS)
        return made;
    if (head.BitCount == 8)
        FillGreyColors(Dib.Colors());
    if (head.XDpi != 0 && head.YDpi != 0) {
        const int32_t x = DpiToPelsPerMeter(head.XDpi), y = DpiToPelsPerMeter(head.YDpi);
        Dib.SetDensity(swapped ? y : x, swapped ? x : y);
    }
    if (orientation == 1)
        Dib.SetOrientation(head.Orientation);
    // The DIB cannot hold CMYK, so a CMYK profile is applied here, pixel by
    // pixel as the inks come out; any other profile but RGB is the kit's.
    if (const std::vector<uint8_t> icc = ReadProfile(); !icc.empty()) {
        if (cmyk)
            cmykProfile_ = std::make_unique<TCmykToSrgb>(icc, cinfo_.saw_Adobe_marker);
        else if (head.BitCount == 24)
            rgbProfile_ = std::make_unique<TRgbToSrgb>(icc, head.BitCount);
        if (cmykProfile_ && !*cmykProfile_)
            cmykProfile_.reset();
        if (rgbProfile_ && !*rgbProfile_)
            rgbProfile_.reset();
        if (!cmykProfile_ && !rgbProfile_)
            Dib.SetColorProfile(icc.data(), icc.size());
    }
    if (!progress_->Start(static_cast<int32_t>(head.Height)))
        return SPI_ABORTED;
    monitor_.progress_monitor = OnProgress;
    cinfo_.progress = &monitor_;

    decoding_ = true;
    jpeg_start_decompress(&cinfo_);
    if (cinfo_.output_width != head.Width || cinfo_.output_height != head.Height)
        return SPI_INTERNAL_ERROR;
    if (cmyk) {
        ReadCmykRows(Dib);
    } else {
        pipeline_ = std::make_unique<TBandPipeline>(Dib, rgbProfile_.get(), orientation, head.Width, head.Height);
        ReadRows(*pipeline_);
    }
    // Whatever follows the last row (trailing markers, a missing end marker)
    // no longer matters, so the decode ends here rather than in
    // jpeg_finish_decompress.
    Dib.ClearPadding();
    return damaged_ ? FinishDamaged(Dib) : SPI_SUCCESS;
}

std::vector<uint8_t> TJpegDecoder::ReadProfile()
{
    JOCTET *icc = nullptr;
    unsigned int size = 0;
    std::vector<uint8_t> profile;
    // The library joins the APP2 chunks in their numbered order, or gives
    // nothing when one is missing.
    if (jpeg_read_icc_profile(&cinfo_, &icc, &size) && icc != nullptr)
        profile.assign(icc, icc + size);
    std::free(icc);
    return profile;
}

// A single-scan file is whole above the band of rows where its data ended;
// below it the library made up grey (or, for arithmetic coding, noise), which
// is filled in plainly. A file of several scans has every row at a lower
// quality once its first scan is whole.
int32_t TJpegDecoder::FinishDamaged(TDibBlocks &Dib)
{
    if (jpeg_has_multiple_scans(&cinfo_)) {
        // Noise in one scan spoils every row of the later ones.
        if (damageScan_ <= 1 || cinfo_.arith_code)
            return SPI_BROKEN_DATA;
        Dib.SetDamaged();
        return SPI_SUCCESS;
    }
    if (damageRow_ == 0)
        return SPI_BROKEN_DATA;
    // The CMYK rows are filled here; the others were filled band by band.
    if (cinfo_.out_color_space == JCS_CMYK)
        Dib.MarkDamagedFrom(FirstFilledRow());
    else
        Dib.SetDamaged();
    return SPI_SUCCESS;
}

JDIMENSION TJpegDecoder::FirstFilledRow() const
{
    const JDIMENSION band = JDIMENSION(cinfo_.max_v_samp_factor) * JDIMENSION(cinfo_.min_DCT_scaled_size);
    const JDIMENSION whole = cinfo_.arith_code ? damageRow_ : damageRow_ + band;
    return whole < cinfo_.output_height ? whole : cinfo_.output_height;
}

// Stored rows in bands, each finished by the pipeline while the next is
// decoded; rows past a single-scan file's damage are filled first, as the
// kit would fill them, so that they are converted and oriented alike.
void TJpegDecoder::ReadRows(TBandPipeline &Pipeline)
{
    const JDIMENSION height = cinfo_.output_height;
    const JDIMENSION band = Pipeline.BandRows();
    const size_t used = size_t(cinfo_.output_width) * size_t(cinfo_.output_components);
    const bool fills = !jpeg_has_multiple_scans(&cinfo_);
    for (JDIMENSION first = 0; first < height; first += band) {
        const JDIMENSION count = std::min(band, height - first);
        JSAMPARRAY rows = Pipeline.Band(first);
        while (cinfo_.output_scanline < first + count) {
            const JDIMENSION at = cinfo_.output_scanline - first;
            if (jpeg_read_scanlines(&cinfo_, rows + at, count - at) == 0)
                Fail(SPI_BROKEN_DATA);
        }
        if (damaged_ && fills)
            for (JDIMENSION y = std::max(FirstFilledRow(), first); y < first + count; ++y)
                std::memset(rows[y - first], 0x80, used);
        Pipeline.Decoded(first, count);
    }
    Pipeline.Finish();
}

// libjpeg has no CMYK to RGB conversion. Files with an Adobe marker (every
// CMYK file Photoshop writes) store the inks inverted, 255 meaning none.
void TJpegDecoder::ReadCmykRows(TDibBlocks &Dib)
{
    const JDIMENSION width = cinfo_.output_width;
    JSAMPARRAY line = (*cinfo_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_IMAGE,
                                                  width * 4, 1);
    const int invert = cinfo_.saw_Adobe_marker ? 0 : 255;
    while (cinfo_.output_scanline < cinfo_.output_height) {
        const JDIMENSION y = cinfo_.output_scanline;
        if (jpeg_read_scanlines(&cinfo_, line, 1) != 1)
            Fail(SPI_BROKEN_DATA);
        const JSAMPLE *in = line[0];
        uint8_t *out = Dib.Row(y);
        if (cmykProfile_) {
            cmykProfile_->Convert(in, out, width);
            continue;
        }
        for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
            const int k = in[3] ^ invert;
            out[0] = static_cast<uint8_t>(((in[2] ^ invert) * k + 127) / 255);
            out[1] = static_cast<uint8_t>(((in[1] ^ invert) * k + 127) / 255);
            out[2] = static_cast<uint8_t>(((in[0] ^ invert) * k + 127) / 255);
        }
    }
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    TJpegDecoder decoder(nullptr);
    return decoder.ReadHead(Data, Size, Head);
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    TJpegDecoder decoder(&Progress);
    return decoder.Decode(Data, Size, Dib);
}

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
