/*
 * Reads a DIB through its measured layout and hands its pixels out as 32-bit values. DescribeDib
 * comes first and fills a TDibSource; ConvertRow and UsesAlpha then only read it, so bands drawn
 * in parallel can share one. ConvertRow picks a path by bit depth: palette lookup, packed 24-bit,
 * or bit fields. Blend takes a converted pixel and puts it over a raster pixel.
 */
#include "platform/graphics/DIBRows.h"

#include <cstring>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/LittleEndian.h"

// S is written only after the layout is accepted, so a false return leaves it as it was. It keeps
// pointing into Bits, which must outlive it, while the colours are copied out of Info.
bool DescribeDib(const BITMAPINFO *Info, const void *Bits, TDibSource &S)
{
    // The caller vouches for both blocks.
    const std::optional<TDIBLayout> layout = MeasureDIB(Info, SIZE_MAX, SIZE_MAX);
    if (!layout)
        return false;
    S.Bits = static_cast<const uint8_t *>(Bits);
    S.Stride = static_cast<int64_t>(layout->Stride);
    S.Width = layout->Width;
    // Rows is positive even for a top-down picture; S.Row needs that to count bottom-up rows back
    // from Height - 1.
    S.Height = static_cast<int32_t>(layout->Rows);
    S.TopDown = layout->TopDown;
    S.BitCount = layout->BitCount;
    S.Red = TBitField::FromMask(layout->Masks[0]);
    S.Green = TBitField::FromMask(layout->Masks[1]);
    S.Blue = TBitField::FromMask(layout->Masks[2]);
    S.Alpha = TBitField::FromMask(layout->Masks[3]);
    S.ColorCount = layout->ColorCount;
    const RGBQUAD *colors = layout->Colors(Info);
    // ColorCount is cut to 2^BitCount and is 0 above 8 bits, so the loop never passes the 256
    // places in Colors.
    for (uint32_t i = 0; i < S.ColorCount; ++i)
        S.Colors[i] = static_cast<uint32_t>(colors[i].rgbRed) << 16 | static_cast<uint32_t>(colors[i].rgbGreen) << 8 |
                      colors[i].rgbBlue;
    return true;
}

namespace {

uint32_t Pixel24(const uint8_t *P)
{
    return static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[1]) << 8 | P[0];
}

// Four pixels from one 16-byte load and one shuffle; the load stays inside
// the row while six pixels remain.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) int64_t Row24Ssse3(const uint8_t *P, int64_t Count, uint32_t *Out)
{
    // An index of -1 makes the shuffle write a zero byte, which clears the top byte of each pixel.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int64_t i = 0;
    // Sixteen bytes reach into a sixth pixel though only four are used. With Count 10 the loop
    // runs at 0 and 4 and returns 8, leaving two pixels to the caller.
    for (; i + 6 <= Count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(P + i * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + i), _mm_shuffle_epi8(v, spread));
    }
    return i;
}
#endif

void Row24(const uint8_t *P, int64_t Count, uint32_t *Out)
{
    int64_t i = 0;
#if defined(__x86_64__)
    // Row24Ssse3 is built for SSSE3 whatever the rest targets, so it may run only after this
    // check, made once.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        i = Row24Ssse3(P, Count, Out);
#endif
    // Elsewhere four pixels are three words, unpacked without byte loads.
    for (; i + 4 <= Count; i += 4) {
        const uint8_t *q = P + i * 3;
        uint32_t a = Get32(q), b = Get32(q + 4), c = Get32(q + 8);
        Out[i] = a & 0xFFFFFF;
        // Bytes 01 02 03 04 05 06 07 08 give a = 0x04030201 and b = 0x08070605; this pixel is 0x04
        // | 0x0605 << 8 = 0x060504.
        Out[i + 1] = a >> 24 | (b & 0xFFFF) << 8;
        Out[i + 2] = b >> 16 | (c & 0xFF) << 16;
        Out[i + 3] = c >> 8;
    }
    for (; i < Count; ++i)
        Out[i] = Pixel24(P + i * 3);
}

// Pixels of Bytes bytes through the source's bit fields.
template <int Bytes>
void ConvertMasked(const TDibSource &S, const uint8_t *Row, int64_t X0, int64_t Count, uint32_t *Out)
{
    for (int64_t i = 0; i < Count; ++i) {
        const uint8_t *p = Row + (X0 + i) * Bytes;
        const uint32_t v = Bytes == 4 ? Get32(p) : Get16(p);
        Out[i] = static_cast<uint32_t>(S.Alpha.Extract(v)) << 24 | static_cast<uint32_t>(S.Red.Extract(v)) << 16 |
                 static_cast<uint32_t>(S.Green.Extract(v)) << 8 | S.Blue.Extract(v);
    }
}

}  // namespace

// Nothing is checked against Width here: X0 .. X0+Count-1 must lie inside the row, and Out must
// have room for Count pixels.
void ConvertRow(const TDibSource &S, const uint8_t *Row, int64_t X0, int64_t Count, uint32_t *Out)
{
    switch (S.BitCount) {
    case 1:
        for (int64_t i = 0; i < Count; ++i) {
            int64_t x = X0 + i;
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            uint32_t index = (Row[x >> 3] >> (7 - (x & 7))) & 1;
            // A short colour table is legal, so an index past its end draws black instead of
            // reading an unset entry.
            Out[i] = index < S.ColorCount ? S.Colors[index] : 0;
        }
        break;
    case 4:
        for (int64_t i = 0; i < Count; ++i) {
            int64_t x = X0 + i;
            // Even columns sit in the high half of the byte: x = 5 takes the low half of byte 2.
            uint32_t index = (x & 1) ? Row[x >> 1] & 0x0F : Row[x >> 1] >> 4;
            Out[i] = index < S.ColorCount ? S.Colors[index] : 0;
        }
        break;
    case 8:
        for (int64_t i = 0; i < Count; ++i) {
            uint32_t index = Row[X0 + i];
            Out[i] = index < S.ColorCount ? S.Colors[index] : 0;
        }
        break;
    case 24:
        Row24(Row + X0 * 3, Count, Out);
        break;
    case 32:
        if (S.Red.Mask == 0x00FF0000 && S.Green.Mask == 0x0000FF00 && S.Blue.Mask == 0x000000FF &&
            (S.Alpha.Mask == 0xFF000000 || S.Alpha.Mask == 0)) {
            std::memcpy(Out, Row + X0 * 4, static_cast<size_t>(Count) * 4);
            break;
        }
        ConvertMasked<4>(S, Row, X0, Count, Out);
        break;
    case 16:
        ConvertMasked<2>(S, Row, X0, Count, Out);
        break;
    }
}

// Both ranges include their ends and must lie inside the picture. The scan stops at the first
// pixel with alpha, so only a picture without any is read throughout.
bool UsesAlpha(const TDibSource &S, int64_t Top, int64_t Bottom, int64_t X0, int64_t X1)
{
    if (!S.CarriesAlpha())
        return false;
    for (int64_t y = Top; y <= Bottom; ++y) {
        const uint8_t *row = S.Row(y);
        for (int64_t x = X0; x <= X1; ++x) {
            // Only 16- and 32-bit layouts can have an alpha mask, so two loads cover every case
            // that gets here.
            uint32_t v = S.BitCount == 32 ? Get32(row + x * 4) : Get16(row + x * 2);
            if ((v & S.Alpha.Mask) != 0)
                return true;
        }
    }
    return false;
}

uint32_t Blend(uint32_t Source, uint32_t Dest)
{
    uint32_t a = Source >> 24;
    if (a == 255)
        return Source & 0xFFFFFF;
    if (a == 0)
        return Dest;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = (Source >> shift) & 0xFF, d = (Dest >> shift) & 0xFF;
        // Adding 127 rounds to nearest: s = 200, d = 50, a = 100 gives 27877 / 255 = 109. The
        // weights add up to 255, so a channel cannot spill into the next.
        result |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return result;
}

