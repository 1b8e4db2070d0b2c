// TIFF import plug-in over libtiff: the first page. 8-bit RGB and grey in
// strips are read a row at a time straight into the DIB. The rest goes
// through the RGBA interface in bands, so that progress and an abort come
// through and memory stays within the DIB and one band; strips taller than a
// band are read by scanlines and converted by the interface's own routines,
// and samples it refuses are read by scanlines and scaled here.
#include <spi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <tiffio.h>

#include "TiffFile.h"
#include "TiffRows.h"
#include "TiffSamples.h"
#include "plugins/common/PluginFormat.h"

namespace {

// Bands per picture, so that progress is reported every few percent.
constexpr uint32_t Bands = 64;
// Pixels and sample bytes in one band read by scanlines.
constexpr uint64_t ScanlineBandPixels = uint64_t(1) << 21;
constexpr uint64_t ScanlineBandSamples = uint64_t(1) << 24;

// The colour table of a paletted file and the way back from a colour the
// RGBA interface gives to its index: the first index of that colour, since
// equal entries show the same.
class TPalette {
public:
    bool Read(TIFF *Tiff, int BitsPerSample);
    uint32_t Count() const { return count_; }
    const RGBQUAD *Colors() const { return colors_; }
    uint8_t IndexOf(uint32_t Rgb) const
    {
        for (uint32_t slot = SlotOf(Rgb);; slot = (slot + 1) % Slots)
            if (keys_[slot] == (Rgb | Used) || keys_[slot] == 0)
                return values_[slot];
    }

private:
    static constexpr uint32_t Slots = 1024;
    static constexpr uint32_t Used = 0x1000000;
    static uint32_t SlotOf(uint32_t Rgb) { return (Rgb * 2654435761u) >> 22; }

    RGBQUAD colors_[256] = {};
    uint32_t count_ = 0;
    uint32_t keys_[Slots] = {};
    uint8_t values_[Slots] = {};
};

bool TPalette::Read(TIFF *Tiff, int BitsPerSample)
{
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (BitsPerSample < 1 || BitsPerSample > 8 || !TIFFGetField(Tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
        return false;
    count_ = 1u << BitsPerSample;
    // As libtiff decides: a map with no value above 255 is an old 8-bit one.
    bool wide = false;
    for (uint32_t i = 0; i < count_; ++i)
        wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
    const int shift = wide ? 8 : 0;
    for (uint32_t i = 0; i < count_; ++i) {
        const uint32_t r = red[i] >> shift, g = green[i] >> shift, b = blue[i] >> shift;
        colors_[i] = RGBQUAD{uint8_t(b), uint8_t(g), uint8_t(r), 0};
        const uint32_t rgb = r | g << 8 | b << 16;
        uint32_t slot = SlotOf(rgb);
        while (keys_[slot] != 0 && keys_[slot] != (rgb | Used))
            slot = (slot + 1) % Slots;
        if (keys_[slot] == 0) {
            keys_[slot] = rgb | Used;
            values_[slot] = uint8_t(i);
        }
    }
    return true;
}

class TTiffDecoder {
public:
    TTiffDecoder(const uint8_t *Data, size_t Size) : file_{Data, Size, 0} {}
    TTiffDecoder(const TTiffDecoder &) = delete;
    TTiffDecoder &operator=(const TTiffDecoder &) = delete;
    ~TTiffDecoder()
    {
        if (begun_)
            TIFFRGBAImageEnd(&image_);
    }

    int32_t Open(TPictureHead &Head);
    int32_t Decode(const TPictureHead &Head, TDibBlocks &Dib, TProgress &Progress);

private:
    bool ReadsScanlines() const;
    bool ReadsDibRows() const;
    int32_t ReadDibRows(TDibBlocks &Dib, TProgress &Progress);
    int ColorPlanes() const;
    uint32_t BandRows() const;
    uint32_t UnitRows() const;
    bool StoredTopFirst() const;
    bool StoredRightFirst() const;
    int32_t ReadBand(uint32_t *Raster, uint32_t Top, uint32_t Rows);
    void StoreBand(const uint32_t *Band, uint32_t Rows, uint8_t *Bits, size_t Stride, uint32_t Width,
                   int BitCount) const;

    TMemoryFile file_;
    TTiffHandle tiff_;
    TIFFRGBAImage image_{};
    bool begun_ = false;
    // Set for samples the RGBA interface refuses, which never begin it.
    std::unique_ptr<TTiffSamples> samples_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint16_t orientation_ = ORIENTATION_TOPLEFT;
    std::unique_ptr<TPalette> palette_;
    TTiffRows rows_;
};

int32_t TTiffDecoder::Open(TPictureHead &Head)
{
    tiff_ = OpenTiff(file_);
    if (!tiff_)
        return SPI_BROKEN_DATA;
    char message[1024] = "";
    bool grey = false;
    bool alpha = false;
    if (TIFFRGBAImageOK(tiff_.get(), message)) {
        if (!TIFFRGBAImageBegin(&image_, tiff_.get(), 1, message))
            return SPI_BROKEN_DATA;
        begun_ = true;
        width_ = image_.width;
        height_ = image_.height;
        orientation_ = image_.orientation;
        grey = image_.photometric == PHOTOMETRIC_MINISBLACK || image_.photometric == PHOTOMETRIC_MINISWHITE;
        alpha = image_.alpha != 0;
        if (image_.photometric == PHOTOMETRIC_PALETTE && !image_.alpha && image_.samplesperpixel == 1) {
            palette_ = std::make_unique<TPalette>();
            if (!palette_->Read(tiff_.get(), image_.bitspersample))
                palette_.reset();
        }
    } else {
        samples_ = std::make_unique<TTiffSamples>();
        if (!samples_->Read(tiff_.get()))
            return SPI_UNKNOWN_FORMAT;
        TIFFGetField(tiff_.get(), TIFFTAG_IMAGEWIDTH, &width_);
        TIFFGetField(tiff_.get(), TIFFTAG_IMAGELENGTH, &height_);
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ORIENTATION, &orientation_);
        grey = samples_->Grey();
        alpha = samples_->Alpha();
    }
    // The kit turns the picture upright by the Orientation tag, all eight
    // cases alike, so the rows are read as stored; libtiff itself would only
    // flip, and 5 to 8 not at all.
    if (orientation_ >= ORIENTATION_TOPLEFT && orientation_ <= ORIENTATION_LEFTBOT)
        Head.Orientation = orientation_;
    orientation_ = ORIENTATION_TOPLEFT;
    image_.orientation = ORIENTATION_TOPLEFT;
    Head.Width = width_;
    Head.Height = height_;
    Head.BitCount = alpha ? 32 : grey || palette_ ? 8 : 24;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_NONE && TIFFGetField(tiff_.get(), TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tiff_.get(), TIFFTAG_YRESOLUTION, &y)) {
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        Head.XDpi = ToDpi(x, perInch);
        Head.YDpi = ToDpi(y, perInch);
    }
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

// The rows a band would have if strips did not matter: its raster and its
// samples a few megabytes however wide the picture.
uint32_t ScanlineBandRows(TIFF *Tiff, uint32_t Width, uint32_t Height)
{
    const uint64_t wanted = (uint64_t(Height) + Bands - 1) / Bands;
    const uint64_t pixels = ScanlineBandPixels / std::max<uint32_t>(Width, 1);
    const uint64_t samples = ScanlineBandSamples / uint64_t(std::max<tmsize_t>(TIFFScanlineSize(Tiff), 1));
    return uint32_t(std::max<uint64_t>(1, std::min({wanted, pixels, samples})));
}

// libtiff decodes a strip whole for every band that touches it, so strips
// taller than a band are read by scanlines instead. Subsampled YCbCr comes in
// blocks of rows that only the RGBA interface's own reading puts together.
bool TTiffDecoder::ReadsScanlines() const
{
    if (samples_)
        return true;
    if (TIFFIsTiled(tiff_.get()))
        return false;
    if (image_.photometric == PHOTOMETRIC_YCBCR) {
        uint16_t h = 1, v = 1;
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
        if (h != 1 || v != 1)
            return false;
    }
    uint32_t strip = 0;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ROWSPERSTRIP, &strip);
    return uint64_t(std::min(strip, height_)) > ScanlineBandRows(tiff_.get(), width_, height_);
}

// 8-bit RGB and grey samples interleaved in strips are the DIB's own bytes
// but for the order of red and blue, so they need not go through the RGBA
// interface's raster.
bool TTiffDecoder::ReadsDibRows() const
{
    uint16_t photometric = 0, compression = COMPRESSION_NONE, format = SAMPLEFORMAT_UINT;
    if (!begun_ || palette_ || image_.alpha || !image_.isContig || image_.bitspersample != 8 ||
        TIFFIsTiled(tiff_.get()) || !TIFFGetField(tiff_.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_SAMPLEFORMAT, &format);
    // JPEG's colour conversion is the RGBA interface's to set up.
    if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG || format != SAMPLEFORMAT_UINT)
        return false;
    const int samples = photometric == PHOTOMETRIC_RGB ? 3
                        : photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ? 1
                                                                                                           : 0;
    return samples != 0 && image_.samplesperpixel == samples &&
           uint64_t(TIFFScanlineSize64(tiff_.get())) == uint64_t(width_) * uint64_t(samples);
}

// Each row straight into its DIB row, a strip of any height decoded a row at
// a time; a row that fails ends the picture there.
int32_t TTiffDecoder::ReadDibRows(TDibBlocks &Dib, TProgress &Progress)
{
    const bool rgb = image_.photometric == PHOTOMETRIC_RGB;
    const bool inverted = image_.photometric == PHOTOMETRIC_MINISWHITE;
    const uint32_t width = width_;
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t *row = Dib.Row(y);
        if (TIFFReadScanline(tiff_.get(), row, y, 0) < 0) {
            if (y == 0)
                return SPI_BROKEN_DATA;
            Dib.MarkDamagedFrom(y);
            break;
        }
        if (rgb) {
            for (uint32_t x = 0; x < width; ++x, row += 3)
                std::swap(row[0], row[2]);
        } else if (inverted) {
            for (uint32_t x = 0; x < width; ++x)
                row[x] = uint8_t(255 - row[x]);
        }
        if (!Progress.Report(y + 1))
            return SPI_ABORTED;
    }
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

// The colour planes of a planar file, as the RGBA interface counts them; alpha
// follows them.
int TTiffDecoder::ColorPlanes() const
{
    switch (image_.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        return 1;
    default:
        return 3;
    }
}

// The rows of one strip or row of tiles, or of the whole picture; of one
// band when the rows are read by scanlines.
uint32_t TTiffDecoder::UnitRows() const
{
    if (ReadsScanlines())
        return ScanlineBandRows(tiff_.get(), width_, height_);
    uint32_t unit = 0;
    if (TIFFIsTiled(tiff_.get()))
        TIFFGetField(tiff_.get(), TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ROWSPERSTRIP, &unit);
    return unit == 0 || unit >= height_ ? height_ : unit;
}

// Whole strips or tiles per band when the RGBA interface reads them.
uint32_t TTiffDecoder::BandRows() const
{
    const uint32_t unit = UnitRows();
    if (ReadsScanlines() || unit >= height_)
        return unit;
    const uint32_t wanted = (height_ + Bands - 1) / Bands;
    const uint64_t rows = (uint64_t(wanted) + unit - 1) / unit * unit;
    return rows < height_ ? uint32_t(rows) : height_;
}

// Bands count rows in the order the file stores them. libtiff turns a band
// of a file stored top row first upside down, so that it lands bottom-up at
// the far end of the DIB; a file stored bottom row first arrives bottom-up
// as it stands, in the same order as the DIB.
bool TTiffDecoder::StoredTopFirst() const
{
    switch (orientation_) {
    case ORIENTATION_TOPLEFT:
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP:
        return true;
    default:
        return false;
    }
}

// Rows stored right to left, which libtiff's reading mirrors.
bool TTiffDecoder::StoredRightFirst() const
{
    switch (orientation_) {
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTBOT:
        return true;
    default:
        return false;
    }
}

// One band of raster rows laid out as the RGBA interface's own reading lays
// them out, whichever way the rows were read.
int32_t TTiffDecoder::ReadBand(uint32_t *Raster, uint32_t Top, uint32_t Rows)
{
    const uint32_t width = width_;
    if (!ReadsScanlines()) {
        image_.row_offset = int(Top);
        image_.col_offset = 0;
        return TIFFRGBAImageGet(&image_, Raster, width, Rows) ? SPI_SUCCESS : SPI_BROKEN_DATA;
    }
    if (!rows_.Read(Top, Rows))
        return SPI_BROKEN_DATA;
    const bool upsideDown = StoredTopFirst();
    uint32_t *first = upsideDown ? Raster + size_t(Rows - 1) * width : Raster;
    if (samples_) {
        uint8_t *planes[4];
        for (uint32_t r = 0; r < Rows; ++r) {
            for (int p = 0; p < 4; ++p)
                planes[p] = rows_.Row(p, r);
            samples_->PackRow(planes, width, upsideDown ? first - size_t(r) * width : first + size_t(r) * width);
        }
    } else {
        // As the interface steps from row to row: back two rows' worth when
        // it fills upwards.
        const int32_t toSkew = upsideDown ? -2 * int32_t(width) : 0;
        if (image_.isContig) {
            image_.put.contig(&image_, first, 0, Top, width, Rows, 0, toSkew, rows_.Row(0, 0));
        } else {
            const int colors = ColorPlanes();
            uint8_t *red = rows_.Row(0, 0);
            uint8_t *green = colors > 1 ? rows_.Row(1, 0) : red;
            uint8_t *blue = colors > 1 ? rows_.Row(2, 0) : red;
            uint8_t *alpha = image_.alpha ? rows_.Row(colors, 0) : nullptr;
            image_.put.separate(&image_, first, 0, Top, width, Rows, 0, toSkew, red, green, blue, alpha);
        }
    }
    if (StoredRightFirst())
        for (uint32_t r = 0; r < Rows; ++r)
            std::reverse(Raster + size_t(r) * width, Raster + size_t(r + 1) * width);
    return SPI_SUCCESS;
}

// The RGBA interface gives R, G, B, A bytes with alpha premultiplied; the
// DIB holds B, G, R and straight alpha like the other plug-ins' DIBs. Only
// samples read here may come straight already.
void TTiffDecoder::StoreBand(const uint32_t *Band, uint32_t Rows, uint8_t *Bits, size_t Stride, uint32_t Width,
                             int BitCount) const
{
    const bool straight = samples_ && samples_->StraightAlpha();
    for (uint32_t r = 0; r < Rows; ++r) {
        const uint32_t *in = Band + size_t(r) * Width;
        uint8_t *out = Bits + r * Stride;
        if (palette_) {
            for (uint32_t x = 0; x < Width; ++x)
                out[x] = palette_->IndexOf(in[x] & 0xFFFFFF);
        } else if (BitCount == 8) {
            for (uint32_t x = 0; x < Width; ++x)
                out[x] = uint8_t(TIFFGetR(in[x]));
        } else if (BitCount == 24) {
            for (uint32_t x = 0; x < Width; ++x, out += 3) {
                const uint32_t p = in[x];
                out[0] = uint8_t(TIFFGetB(p));
                out[1] = uint8_t(TIFFGetG(p));
                out[2] = uint8_t(TIFFGetR(p));
            }
        } else {
            for (uint32_t x = 0; x < Width; ++x, out += 4) {
                // in and out may be the same memory: read the pixel first.
                const uint32_t p = in[x];
                const uint32_t a = TIFFGetA(p);
                uint32_t red = TIFFGetR(p), green = TIFFGetG(p), blue = TIFFGetB(p);
                if (a == 0) {
                    red = green = blue = 0;
                } else if (a != 255 && !straight) {
                    red = std::min<uint32_t>(255, (red * 255 + a / 2) / a);
                    green = std::min<uint32_t>(255, (green * 255 + a / 2) / a);
                    blue = std::min<uint32_t>(255, (blue * 255 + a / 2) / a);
                }
                out[0] = uint8_t(blue);
                out[1] = uint8_t(green);
                out[2] = uint8_t(red);
                out[3] = uint8_t(a);
            }
        }
    }
}

int32_t TTiffDecoder::Decode(const TPictureHead &Head, TDibBlocks &Dib, TProgress &Progress)
{
    const uint32_t colors = palette_ ? palette_->Count() : Head.BitCount == 8 ? 256 : 0;
    if (const int32_t made = Dib.Allocate(Head.Width, Head.Height, Head.BitCount, colors); made != SPI_SUCCESS)
        return made;
    if (palette_)
        std::memcpy(Dib.Colors(), palette_->Colors(), colors * sizeof(RGBQUAD));
    else if (Head.BitCount == 8)
        FillGreyColors(Dib.Colors());
    if (Head.XDpi != 0 && Head.YDpi != 0)
        Dib.SetDensity(DpiToPelsPerMeter(Head.XDpi), DpiToPelsPerMeter(Head.YDpi));
    Dib.SetOrientation(Head.Orientation);
    uint32_t iccSize = 0;
    const uint8_t *icc = nullptr;
    if (TIFFGetField(tiff_.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc != nullptr)
        Dib.SetColorProfile(icc, iccSize);
    if (ReadsDibRows()) {
        if (!Progress.Start(int32_t(Head.Height)))
            return SPI_ABORTED;
        return ReadDibRows(Dib, Progress);
    }
    const uint32_t width = Head.Width;
    const uint32_t height = Head.Height;
    const uint32_t bandRows = BandRows();
    if (ReadsScanlines()) {
        const int planes = samples_ ? samples_->Planes()
                           : image_.isContig ? 1
                                             : ColorPlanes() + (image_.alpha ? 1 : 0);
        if (!rows_.Open(tiff_.get(), file_, planes, bandRows))
            return SPI_NO_MEMORY;
    }
    // A 32-bit DIB row is exactly a raster row, so the raster is the DIB
    // itself; the narrower DIBs go through one band.
    std::unique_ptr<uint32_t[]> band;
    if (Head.BitCount != 32) {
        band.reset(new (std::nothrow) uint32_t[size_t(width) * bandRows]);
        if (!band)
            return SPI_NO_MEMORY;
    }
    if (!Progress.Start(int32_t(height)))
        return SPI_ABORTED;
    image_.req_orientation = ORIENTATION_BOTLEFT;
    auto readRows = [&](uint32_t Top, uint32_t Rows) {
        uint8_t *bits = Dib.Bits() + size_t(StoredTopFirst() ? height - Top - Rows : Top) * Dib.Stride();
        uint32_t *raster = band ? band.get() : reinterpret_cast<uint32_t *>(bits);
        if (ReadBand(raster, Top, Rows) != SPI_SUCCESS)
            return false;
        StoreBand(raster, Rows, bits, Dib.Stride(), width, Head.BitCount);
        return true;
    };
    for (uint32_t top = 0; top < height; top += bandRows) {
        const uint32_t rows = std::min(bandRows, height - top);
        if (!readRows(top, rows)) {
            // The strips before the one that failed are shown; a file whose
            // first strip fails shows nothing.
            const uint32_t unit = UnitRows();
            uint32_t whole = top;
            while (whole < top + rows && readRows(whole, std::min(unit, height - whole)))
                whole += std::min(unit, height - whole);
            if (whole == 0)
                return SPI_BROKEN_DATA;
            Dib.MarkDamagedFrom(whole);
            break;
        }
        if (!Progress.Report(top + rows))
            return SPI_ABORTED;
    }
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    TTiffDecoder decoder(Data, Size);
    return decoder.Open(Head);
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    TTiffDecoder decoder(Data, Size);
    TPictureHead head;
    if (const int32_t opened = decoder.Open(head); opened != SPI_SUCCESS)
        return opened;
    return decoder.Decode(head, Dib, Progress);
}

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
