/*
 * Encodes a DIB as PNG through libpng into a stream. WritePng measures the bitmap, prepares the
 * palette, the alpha decision and the row buffer, and then lets WriteImage make the libpng calls
 * that can jump. TRowConverter reshapes one row at a time, and OnWrite passes the encoded bytes to
 * the stream. Errors travel back in a shared TPngState, which WritePng turns into exceptions after
 * libpng's structures are freed.
 */
#include "tools/PngWriter.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "platform/graphics/DIBLayout.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "tools/ToolError.h"

namespace {

// Handed to libpng as both its error pointer and its I/O pointer, so it must outlive the write
// structure. Failure holds an exception from the stream, and Message holds a copy of libpng's own
// error text.
struct TPngState {
    TStream *Stream = nullptr;
    std::exception_ptr Failure;
    char Message[256] = {};
};

// libpng leaves its frames by longjmp, so nothing here may throw through them:
// a failed write is kept and raised again once libpng has returned.
void OnWrite(png_structp Png, png_bytep Data, size_t Length)
{
    auto *state = static_cast<TPngState *>(png_get_io_ptr(Png));
    bool failed = false;
    try {
        state->Stream->WriteBuffer(Data, static_cast<int64_t>(Length));
    } catch (...) {
        state->Failure = std::current_exception();
        failed = true;
    }
    // Called outside the catch block because png_error does not return: jumping out of the handler
    // would skip the end of the exception's handling.
    if (failed)
        png_error(Png, "write failed");
}

// Must exist although it does nothing: given a null flush function, libpng would install its
// default, which treats the I/O pointer as a FILE.
void OnFlush(png_structp) {}

void OnError(png_structp Png, png_const_charp Message)
{
    auto *state = static_cast<TPngState *>(png_get_error_ptr(Png));
    std::snprintf(state->Message, sizeof(state->Message), "%s", Message);
    // libpng requires that an error handler not return, so control goes to the setjmp in
    // WriteImage.
    png_longjmp(Png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Extracts one colour from a pixel by its mask and scales it to 0..255 with rounding. Mask 0x07E0
// gives Shift 5 and Max 63, so a field value of 32 becomes (32 * 255 + 31) / 63 = 130, and 63
// becomes 255.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    uint64_t Max = 0;

    explicit TChannel(uint32_t M) : Mask(M)
    {
        // __builtin_ctz is undefined for zero. An empty mask leaves Max at 0, which makes the
        // channel read as 0 and avoids the division.
        if (M != 0) {
            Shift = __builtin_ctz(M);
            Max = M >> Shift;
        }
    }
    uint8_t operator()(uint32_t Pixel) const
    {
        if (Max == 0)
            return 0;
        // Held in 64 bits because a wide mask times 255 would not fit in 32.
        uint64_t v = (Pixel & Mask) >> Shift;
        return static_cast<uint8_t>((v * 255 + Max / 2) / Max);
    }
};

// Keeps a reference to the layout, which must outlive the converter. Dst needs room for up to four
// bytes per pixel.
struct TRowConverter {
    const TDIBLayout &Dib;
    bool Alpha;
    TChannel Red, Green, Blue;

    TRowConverter(const TDIBLayout &D, bool A) : Dib(D), Alpha(A), Red(D.Masks[0]), Green(D.Masks[1]), Blue(D.Masks[2])
    {
    }

    void operator()(const uint8_t *Src, uint8_t *Dst) const
    {
        const size_t width = static_cast<size_t>(Dib.Width);
        switch (Dib.BitCount) {
        case 1: case 4: case 8:
            // Both formats pack indices with the leftmost pixel in the high bits, so the bytes
            // copy unchanged. Ten pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
            std::memcpy(Dst, Src, (width * Dib.BitCount + 7) / 8);
            break;
        case 24:
            // A DIB stores blue first, PNG red first.
            for (size_t x = 0; x < width; ++x, Src += 3, Dst += 3) {
                Dst[0] = Src[2];
                Dst[1] = Src[1];
                Dst[2] = Src[0];
            }
            break;
        case 16:
            for (size_t x = 0; x < width; ++x, Src += 2, Dst += 3) {
                uint32_t p = Src[0] | (Src[1] << 8);
                Dst[0] = Red(p), Dst[1] = Green(p), Dst[2] = Blue(p);
            }
            break;
        case 32:
            for (size_t x = 0; x < width; ++x, Src += 4) {
                uint32_t p = Src[0] | (Src[1] << 8) | (Src[2] << 16) | (static_cast<uint32_t>(Src[3]) << 24);
                *Dst++ = Red(p), *Dst++ = Green(p), *Dst++ = Blue(p);
                if (Alpha)
                    *Dst++ = Src[3];
            }
            break;
        }
    }
};

// Holds no object with a destructor, as libpng may longjmp back into it.
bool WriteImage(png_structp Png, png_infop PngInfo, const TDIBLayout &Dib, bool Alpha, const BITMAPINFOHEADER &Header,
                const uint8_t *Bits, uint8_t *Row, const png_color *Palette, int PaletteSize)
{
    // An error in the calls below returns here a second time with a nonzero value.
    if (setjmp(png_jmpbuf(Png)))
        return false;
    // Tested after setjmp so that a failed allocation takes the same error route as the rest.
    if (PngInfo == nullptr)
        png_error(Png, "Out of memory");
    const bool indexed = Dib.BitCount <= 8;
    png_set_IHDR(Png, PngInfo, static_cast<png_uint_32>(Dib.Width), static_cast<png_uint_32>(Dib.Rows),
                 indexed ? Dib.BitCount : 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
        png_set_PLTE(Png, PngInfo, Palette, PaletteSize);
    // Both formats count pixels per metre, so the values pass without conversion.
    if (Header.biXPelsPerMeter > 0 && Header.biYPelsPerMeter > 0)
        png_set_pHYs(Png, PngInfo, static_cast<png_uint_32>(Header.biXPelsPerMeter),
                     static_cast<png_uint_32>(Header.biYPelsPerMeter), PNG_RESOLUTION_METER);
    png_write_info(Png, PngInfo);
    const TRowConverter convert(Dib, Alpha);
    for (uint32_t y = 0; y < Dib.Rows; ++y) {
        // PNG wants the top row first, and a bottom-up DIB holds it last: with 480 rows, y = 0
        // reads row 479.
        const size_t source = Dib.TopDown ? y : Dib.Rows - 1 - y;
        convert(Bits + source * Dib.Stride, Row);
        png_write_row(Png, Row);
    }
    png_write_end(Png, PngInfo);
    return true;
}

} // namespace

void WritePng(const BITMAPINFO &Info, const void *Bits, TStream &Stream)
{
    // The bitmap's own DIB, whose blocks it vouches for.
    const std::optional<TDIBLayout> layout = MeasureDIB(&Info, SIZE_MAX, SIZE_MAX);
    if (!layout)
        throw EToolError("The picture's bitmap cannot be written");
    const TDIBLayout &dib = *layout;
    if (static_cast<uint32_t>(dib.Width) > PNG_USER_WIDTH_MAX || dib.Rows > PNG_USER_HEIGHT_MAX)
        throw EToolError("The picture is too large for a PNG file");

    // Indices past the colour table stay valid: the palette is always full.
    std::vector<png_color> palette;
    if (dib.BitCount <= 8) {
        // With 4 bits and 3 colours the palette has 16 entries, of which 3 to 15 stay black.
        palette.resize(size_t{1} << dib.BitCount, png_color{0, 0, 0});
        const RGBQUAD *colors = dib.Colors(&Info);
        for (uint32_t i = 0; i < dib.ColorCount; ++i)
            palette[i] = png_color{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue};
    }
    // Lumora's plug-ins and bitmaps hold transparency in the fourth byte of a
    // 32-bit pixel; where that byte is zero throughout, it is merely unused.
    bool alpha = false;
    if (dib.BitCount == 32 && dib.Compression == BI_RGB) {
        const auto *bytes = static_cast<const uint8_t *>(Bits);
        // Looks at bytes 3, 7, 11 and so on, stopping at the first that is not zero.
        for (size_t i = 3; i < dib.PixelSize && !alpha; i += 4)
            alpha = bytes[i] != 0;
    }
    std::vector<uint8_t> row(static_cast<size_t>(dib.Width) * 4 + 1);

    TPngState state;
    state.Stream = &Stream;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (png == nullptr)
        throw EOutOfMemory("Out of memory");
    png_set_write_fn(png, &state, OnWrite, OnFlush);
    png_infop pngInfo = png_create_info_struct(png);
    const bool written = WriteImage(png, pngInfo, dib, alpha, Info.bmiHeader, static_cast<const uint8_t *>(Bits), row.data(),
                                    palette.data(), static_cast<int>(palette.size()));
    // Freed before either throw below, so that no exception leaks the structures.
    png_destroy_write_struct(&png, &pngInfo);
    // Comes first because a stream failure also makes WriteImage return false, and its own
    // exception says more than "write failed".
    if (state.Failure)
        std::rethrow_exception(state.Failure);
    if (!written)
        throw EToolError(Format("Cannot write the PNG image: %s", state.Message));
}
