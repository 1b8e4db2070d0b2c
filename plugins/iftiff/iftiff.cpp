// TIFF import plug-in over libtiff's RGBA interface: the first page, read in
// bands of whole strips or tiles so that progress and an abort come through.
#include <spi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <tiffio.h>

#include "plugins/common/PluginFormat.h"

namespace {

// Bands per picture, so that progress is reported every few percent.
constexpr uint32_t Bands = 64;
// No single buffer of libtiff's may be larger than the DIB bound.
constexpr tmsize_t MaxSingleAllocation = tmsize_t(1) << 30;

struct TMemoryFile {
    const uint8_t *Data;
    size_t Size;
    uint64_t Position;
};

TMemoryFile *FileOf(thandle_t Handle)
{
    return static_cast<TMemoryFile *>(Handle);
}

tmsize_t OnRead(thandle_t Handle, void *Buffer, tmsize_t Bytes)
{
    TMemoryFile *file = FileOf(Handle);
    if (Bytes < 0)
        return -1;
    if (file->Position >= file->Size)
        return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(Bytes), file->Size - file->Position);
    std::memcpy(Buffer, file->Data + file->Position, size_t(count));
    file->Position += count;
    return tmsize_t(count);
}

tmsize_t OnWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t OnSeek(thandle_t Handle, toff_t Offset, int Whence)
{
    TMemoryFile *file = FileOf(Handle);
    // Offsets relative to the current position or the end come as unsigned
    // values that wrap, so the sum wraps the same way.
    switch (Whence) {
    case SEEK_SET:
        file->Position = Offset;
        break;
    case SEEK_CUR:
        file->Position += Offset;
        break;
    case SEEK_END:
        file->Position = file->Size + Offset;
        break;
    default:
        return toff_t(-1);
    }
    return file->Position;
}

int OnClose(thandle_t)
{
    return 0;
}

toff_t OnSize(thandle_t Handle)
{
    return FileOf(Handle)->Size;
}

// Mapping lets libtiff read uncompressed strips in place.
int OnMap(thandle_t Handle, void **Base, toff_t *Size)
{
    *Base = const_cast<uint8_t *>(FileOf(Handle)->Data);
    *Size = FileOf(Handle)->Size;
    return 1;
}

void OnUnmap(thandle_t, void *, toff_t) {}

// libtiff's messages go nowhere: the result code is the report.
int OnMessage(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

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

struct TOptionsDeleter {
    void operator()(TIFFOpenOptions *Options) const { TIFFOpenOptionsFree(Options); }
};

class TTiffDecoder {
public:
    TTiffDecoder(const uint8_t *Data, size_t Size) : file_{Data, Size, 0} {}
    TTiffDecoder(const TTiffDecoder &) = delete;
    TTiffDecoder &operator=(const TTiffDecoder &) = delete;
    ~TTiffDecoder()
    {
        if (begun_)
            TIFFRGBAImageEnd(&image_);
        if (tiff_ != nullptr)
            TIFFClose(tiff_);
    }

    int32_t Open(TPictureHead &Head);
    int32_t Decode(const TPictureHead &Head, TDibBlocks &Dib, TProgress &Progress);

private:
    uint32_t BandRows() const;
    bool StoredTopFirst() const;
    void StoreBand(const uint32_t *Band, uint32_t Rows, uint8_t *Bits, size_t Stride, uint32_t Width,
                   int BitCount) const;

    TMemoryFile file_;
    TIFF *tiff_ = nullptr;
    TIFFRGBAImage image_{};
    bool begun_ = false;
    std::unique_ptr<TPalette> palette_;
};

int32_t TTiffDecoder::Open(TPictureHead &Head)
{
    std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        return SPI_NO_MEMORY;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnMessage, nullptr);
    tiff_ = TIFFClientOpenExt("memory", "r", &file_, OnRead, OnWrite, OnSeek, OnClose, OnSize, OnMap, OnUnmap,
                              options.get());
    if (tiff_ == nullptr)
        return SPI_BROKEN_DATA;
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff_, message))
        return SPI_UNKNOWN_FORMAT;
    if (!TIFFRGBAImageBegin(&image_, tiff_, 1, message))
        return SPI_BROKEN_DATA;
    begun_ = true;
    Head.Width = image_.width;
    Head.Height = image_.height;
    const bool grey = image_.photometric == PHOTOMETRIC_MINISBLACK || image_.photometric == PHOTOMETRIC_MINISWHITE;
    if (image_.photometric == PHOTOMETRIC_PALETTE && !image_.alpha && image_.samplesperpixel == 1) {
        palette_ = std::make_unique<TPalette>();
        if (!palette_->Read(tiff_, image_.bitspersample))
            palette_.reset();
    }
    Head.BitCount = image_.alpha ? 32 : grey || palette_ ? 8 : 24;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_NONE && TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &y)) {
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        Head.XDpi = ToDpi(x, perInch);
        Head.YDpi = ToDpi(y, perInch);
    }
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

// Whole strips or tiles per band: libtiff decodes a strip from its start
// for every band that touches it.
uint32_t TTiffDecoder::BandRows() const
{
    uint32_t unit = 0;
    if (TIFFIsTiled(tiff_))
        TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &unit);
    const uint32_t height = image_.height;
    if (unit == 0 || unit >= height)
        return height;
    const uint32_t wanted = (height + Bands - 1) / Bands;
    const uint64_t rows = (uint64_t(wanted) + unit - 1) / unit * unit;
    return rows < height ? uint32_t(rows) : height;
}

// Bands count rows in the order the file stores them. libtiff turns a band
// of a file stored top row first upside down, so that it lands bottom-up at
// the far end of the DIB; a file stored bottom row first arrives bottom-up
// as it stands, in the same order as the DIB.
bool TTiffDecoder::StoredTopFirst() const
{
    switch (image_.orientation) {
    case ORIENTATION_TOPLEFT:
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP:
        return true;
    default:
        return false;
    }
}

// The RGBA interface gives R, G, B, A bytes with alpha premultiplied; the
// DIB holds B, G, R and straight alpha like the other plug-ins' DIBs.
void TTiffDecoder::StoreBand(const uint32_t *Band, uint32_t Rows, uint8_t *Bits, size_t Stride, uint32_t Width,
                             int BitCount) const
{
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
                } else if (a != 255) {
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
    const uint32_t width = Head.Width;
    const uint32_t height = Head.Height;
    const uint32_t bandRows = BandRows();
    // A 32-bit DIB row is exactly a raster row, so libtiff writes into the
    // DIB itself; the narrower DIBs go through one band.
    std::unique_ptr<uint32_t[]> band;
    if (Head.BitCount != 32) {
        band.reset(new (std::nothrow) uint32_t[size_t(width) * bandRows]);
        if (!band)
            return SPI_NO_MEMORY;
    }
    if (!Progress.Start(int32_t(height)))
        return SPI_ABORTED;
    image_.req_orientation = ORIENTATION_BOTLEFT;
    for (uint32_t top = 0; top < height; top += bandRows) {
        const uint32_t rows = std::min(bandRows, height - top);
        uint8_t *bits = Dib.Bits() + size_t(StoredTopFirst() ? height - top - rows : top) * Dib.Stride();
        uint32_t *raster = band ? band.get() : reinterpret_cast<uint32_t *>(bits);
        image_.row_offset = int(top);
        image_.col_offset = 0;
        if (!TIFFRGBAImageGet(&image_, raster, width, rows))
            return SPI_BROKEN_DATA;
        StoreBand(raster, rows, bits, Dib.Stride(), width, Head.BitCount);
        if (!Progress.Report(top + rows))
            return SPI_ABORTED;
    }
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

bool Matches(const uint8_t *Head)
{
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    return (Head[0] == 'I' && Head[1] == 'I' && (Head[2] == 42 || Head[2] == 43) && Head[3] == 0) ||
           (Head[0] == 'M' && Head[1] == 'M' && Head[2] == 0 && (Head[3] == 42 || Head[3] == 43));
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

const char *const InfoTexts[] = {"00IN", "Lumora TIFF plug-in 1.0 (libtiff)", "*.tif;*.tiff", "TIFF"};

}

const TPluginFormat ThePluginFormat = {InfoTexts, 4, 4, Matches, ReadHead, Decode};
