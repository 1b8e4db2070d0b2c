// Import plug-in on the Windows Imaging Component: the system's own codecs
// (JPEG, PNG, GIF, TIFF, ICO, and whatever codecs are installed, such as WebP
// or HEIF). The first frame is read. WIC's format converter reaches
// 32bppBGRA from every source, while 24bppBGR fails for paletted ones (Wine
// 8), so every picture is converted to 32bppBGRA and opaque rows are packed
// to 24 bits here.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincodec.h>

#include <cstring>
#include <vector>

#include "plugins/common/PluginFormat.h"

namespace {

// Releases a COM interface however the decode leaves.
template <class T> class TComPtr {
public:
    TComPtr() = default;
    // Two holders of one pointer would each call Release on a single reference.
    TComPtr(const TComPtr &) = delete;
    TComPtr &operator=(const TComPtr &) = delete;
    ~TComPtr()
    {
        if (p_ != nullptr)
            p_->Release();
    }
    // For calls that hand back an interface through a pointer argument. Fill each holder only
    // once: a pointer already in it is overwritten without being released.
    T **Address() { return &p_; }
    T *operator->() const { return p_; }
    T *Get() const { return p_; }

private:
    T *p_ = nullptr;
};

// COM for the calling thread, unless the host has it already in another
// mode, which serves as well.
class TComScope {
public:
    // The result is kept because S_FALSE, COM already set up on this thread in the same mode, is a
    // success too and needs its own CoUninitialize.
    TComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    TComScope(const TComScope &) = delete;
    TComScope &operator=(const TComScope &) = delete;
    ~TComScope()
    {
        // RPC_E_CHANGED_MODE took no reference on COM, so giving one back here would undo the
        // host's own.
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }
    bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

// The picture's first frame, from the data in memory.
class TWicPicture {
public:
    // Each object is made from the one before: factory, stream, decoder, frame. The other methods
    // count on an Open that returned SPI_SUCCESS. Data must outlive this object, as the stream
    // reads the caller's memory in place.
    int32_t Open(const uint8_t *Data, size_t Size)
    {
        if (!com_.Usable())
            return SPI_INTERNAL_ERROR;
        // The stream takes its length as a 32-bit DWORD, and the cast below would silently cut a
        // larger one.
        if (Size > UINT32_MAX)
            return SPI_NO_MEMORY;
        if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void **>(factory_.Address()))))
            return SPI_INTERNAL_ERROR;
        if (FAILED(factory_->CreateStream(stream_.Address())) ||
            FAILED(stream_->InitializeFromMemory(const_cast<BYTE *>(Data), static_cast<DWORD>(Size))))
            return SPI_NO_MEMORY;
        if (FAILED(factory_->CreateDecoderFromStream(stream_.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                     decoder_.Address())))
            return SPI_UNKNOWN_FORMAT;
        if (FAILED(decoder_->GetFrame(0, frame_.Address())))
            return SPI_BROKEN_DATA;
        if (FAILED(frame_->GetSize(&width_, &height_)) || width_ == 0 || height_ == 0)
            return SPI_BROKEN_DATA;
        double dpiX = 0, dpiY = 0;
        // A frame without a readable resolution still opens, with both values left at 0.
        if (SUCCEEDED(frame_->GetResolution(&dpiX, &dpiY))) {
            dpiX_ = dpiX;
            dpiY_ = dpiY;
        }
        return SPI_SUCCESS;
    }

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    double DpiX() const { return dpiX_; }
    double DpiY() const { return dpiY_; }

    // The frame as 32bppBGRA rows, top first, Stride bytes apart.
    int32_t ReadBgra(std::vector<uint8_t> &Pixels, size_t Stride, TProgress &Progress)
    {
        // Initialize only sets the conversion up; the pixels are decoded as CopyPixels asks for
        // them. No palette is passed, since the target format has none. Pixels must already hold
        // Stride times the height in bytes.
        TComPtr<IWICFormatConverter> converter;
        if (FAILED(factory_->CreateFormatConverter(converter.Address())) ||
            FAILED(converter->Initialize(frame_.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                         nullptr, 0.0, WICBitmapPaletteTypeCustom)))
            return SPI_BROKEN_DATA;
        // In bands, so that progress moves and a stop request is heard.
        constexpr uint32_t kBand = 256;
        for (uint32_t y = 0; y < height_; y += kBand) {
            // The last band takes what is left: 600 rows go as 256, 256 and 88, reported as 256,
            // 512 and 600.
            const uint32_t rows = height_ - y < kBand ? height_ - y : kBand;
            const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width_), static_cast<INT>(rows)};
            if (FAILED(converter->CopyPixels(&rect, static_cast<UINT>(Stride), static_cast<UINT>(Stride * rows),
                                             Pixels.data() + Stride * y)))
                return SPI_BROKEN_DATA;
            if (!Progress.Report(y + rows))
                return SPI_ABORTED;
        }
        return SPI_SUCCESS;
    }

private:
    // Declared first so that it is destroyed last: members go in reverse order, and the interfaces
    // below must be released before CoUninitialize runs.
    TComScope com_;
    TComPtr<IWICImagingFactory> factory_;
    TComPtr<IWICStream> stream_;
    TComPtr<IWICBitmapDecoder> decoder_;
    TComPtr<IWICBitmapFrameDecode> frame_;
    UINT width_ = 0;
    UINT height_ = 0;
    double dpiX_ = 0;
    double dpiY_ = 0;
};

// Looks at the fourth byte of each BGRA pixel, the alpha, and stops at the first that is not 255.
bool Opaque(const std::vector<uint8_t> &Pixels)
{
    for (size_t i = 3; i < Pixels.size(); i += 4)
        if (Pixels[i] != 0xFF)
            return false;
    return true;
}

// Head must have at least 12 bytes: the furthest signature is four bytes long and starts at offset
// 8.
bool Matches(const uint8_t *Head)
{
    static const struct {
        // Size is spelled out because the TIFF and ICO signatures contain zero bytes, where a
        // string length would end early.
        size_t Offset;
        const char *Bytes;
        size_t Size;
    } kSignatures[] = {
        {0, "\xFF\xD8\xFF", 3},                 // JPEG
        {0, "\x89PNG\r\n\x1A\n", 8},            // PNG
        {0, "GIF87a", 6},         {0, "GIF89a", 6},
        {0, "II*\0", 4},          {0, "MM\0*", 4},  // TIFF
        {0, "\0\0\1\0", 4},                     // ICO
        {0, "II\xBC", 3},                       // JPEG XR
        {8, "WEBP", 4},                         // WebP, in a RIFF file
        {4, "ftyp", 4},                         // HEIF and AVIF, when a codec is installed
    };
    for (const auto &s : kSignatures)
        if (std::memcmp(Head + s.Offset, s.Bytes, s.Size) == 0)
            return true;
    return false;
}

// Opens the picture but converts no pixels. Whether alpha is in use shows only in converted
// pixels, so the depth is given as 24 here, while Decode may settle on 32.
int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    TWicPicture picture;
    if (const int32_t opened = picture.Open(Data, Size); opened != SPI_SUCCESS)
        return opened;
    Head.Width = picture.Width();
    Head.Height = picture.Height();
    Head.BitCount = 24;
    Head.XDpi = ToDpi(picture.DpiX(), 1.0);
    Head.YDpi = ToDpi(picture.DpiY(), 1.0);
    return SPI_SUCCESS;
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    TWicPicture picture;
    if (const int32_t opened = picture.Open(Data, Size); opened != SPI_SUCCESS)
        return opened;
    const uint32_t width = picture.Width();
    const uint32_t height = picture.Height();
    // Checked at 32 bits, the depth of the working buffer, even if the result is then packed to
    // 24. It comes before the multiplication and allocation below, which rely on a bounded size.
    if (const int32_t fits = CheckDibSize(width, height, 32); fits != SPI_SUCCESS)
        return fits;
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels;
    try {
        // A failed allocation becomes a return code here, so that it does not leave Decode as an
        // exception.
        pixels.resize(stride * height);
    } catch (const std::bad_alloc &) {
        return SPI_NO_MEMORY;
    }
    if (!Progress.Start(static_cast<int32_t>(height)))
        return SPI_ABORTED;
    if (const int32_t read = picture.ReadBgra(pixels, stride, Progress); read != SPI_SUCCESS)
        return read;

    // The depth can be chosen only now, with all rows converted, so the DIB is allocated after the
    // read and both buffers exist at once.
    const int bitCount = Opaque(pixels) ? 24 : 32;
    if (const int32_t made = Dib.Allocate(width, height, bitCount, 0); made != SPI_SUCCESS)
        return made;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *from = pixels.data() + stride * y;
        uint8_t *to = Dib.Row(y);
        if (bitCount == 32) {
            std::memcpy(to, from, stride);
            continue;
        }
        // Four bytes are read and three written per pixel, dropping the alpha: pixel 2 moves from
        // byte 8 to byte 6.
        for (uint32_t x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    // DIB rows are padded to a multiple of four bytes: 5 pixels at 24 bits fill 15, and the loop
    // above never writes the sixteenth.
    Dib.ClearPadding();
    Dib.SetDensity(DpiToPelsPerMeter(ToDpi(picture.DpiX(), 1.0)), DpiToPelsPerMeter(ToDpi(picture.DpiY(), 1.0)));
    return SPI_SUCCESS;
}

// After the first two texts come pairs, a list of name patterns and then the format's name; a new
// format needs both, and a signature in Matches.
const char *const InfoTexts[] = {
    "00IN", "Lumora WIC plug-in 1.0 (Windows Imaging Component)",
    "*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG",
    "*.png", "PNG",
    "*.gif", "GIF",
    "*.tif;*.tiff", "TIFF",
    "*.ico", "ICO",
    "*.jxr;*.wdp;*.hdp", "JPEG XR",
    "*.webp", "WebP",
    "*.heic;*.heif;*.avif", "HEIF",
};

} // namespace

const TPluginFace ThePluginFace = {InfoTexts, 12, Matches};
const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
