/*
 * Turns rows of grey or RGB samples into 8-bit R, G, B, A pixels. Read must succeed first: it
 * settles from the tags the sample width and format, plane layout, polarity and alpha kind that
 * the rest relies on. PackRow then locates each sample of a row and has ToByte scale it, integers
 * by their full range and floats from 0 to 1.
 */
#include "TiffSamples.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// An IEEE half, as float.
float FromHalf(uint16_t Half)
{
    const uint32_t sign = uint32_t(Half >> 15) << 31;
    const uint32_t exponent = (Half >> 10) & 0x1F;
    const uint32_t mantissa = Half & 0x3FF;
    if (exponent == 0) {
        // Exponent 0 means zero or a subnormal, which has no implicit leading one: mantissa 1 is
        // 2^-24.
        const float tiny = std::ldexp(float(mantissa), -24);
        return sign ? -tiny : tiny;
    }
    // Moving the exponent bias from 15 to 127 adds 112. Half 0x3C00 has exponent 15, which becomes
    // 127 and gives 1.0. Exponent 31 must stay all ones to remain infinity or NaN.
    const uint32_t bits = exponent == 0x1F ? sign | 0x7F800000u | mantissa << 13
                                           : sign | (exponent + 112) << 23 | mantissa << 13;
    return std::bit_cast<float>(bits);
}

uint8_t FloatToByte(double Value)
{
    // NaN and everything below zero are black.
    if (!(Value > 0))
        return 0;
    if (Value >= 1)
        return 255;
    // 0.5 gives 127.5, which rounds to 128.
    return uint8_t(std::lround(Value * 255));
}

} // namespace

bool TTiffSamples::Read(TIFF *Tiff)
{
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (TIFFIsTiled(Tiff) || !TIFFGetField(Tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_BITSPERSAMPLE, &bits_);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_SAMPLEFORMAT, &format_);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel_);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_PLANARCONFIG, &planar);
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: inverted_ = true; [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK: colorChannels_ = 1; break;
    case PHOTOMETRIC_RGB: colorChannels_ = 3; break;
    default: return false;
    }
    const bool integer = format_ == SAMPLEFORMAT_UINT && bits_ >= 1 && bits_ <= 32;
    const bool floating = format_ == SAMPLEFORMAT_IEEEFP && (bits_ == 16 || bits_ == 32 || bits_ == 64);
    if ((!integer && !floating) || samplesPerPixel_ < colorChannels_)
        return false;
    // With a single sample per pixel both layouts are the same, so it counts as interleaved.
    separate_ = planar == PLANARCONFIG_SEPARATE && samplesPerPixel_ > 1;
    // The first extra sample is alpha as the RGBA interface takes it: an
    // unspecified one only beside three colours.
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    if (samplesPerPixel_ > colorChannels_ && TIFFGetField(Tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
        extraCount > 0) {
        if (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)
            alpha_ = extra[0];
        else if (extra[0] == EXTRASAMPLE_UNSPECIFIED && samplesPerPixel_ > 3)
            alpha_ = EXTRASAMPLE_ASSOCALPHA;
    }
    return true;
}

// Samples of whole bytes come in the machine's byte order (libtiff swaps
// them); others are packed from the most significant bit.
uint8_t TTiffSamples::ToByte(const uint8_t *Row, uint64_t Index) const
{
    if (format_ == SAMPLEFORMAT_IEEEFP) {
        if (bits_ == 16) {
            uint16_t half = 0;
            std::memcpy(&half, Row + Index * 2, 2);
            return FloatToByte(FromHalf(half));
        }
        if (bits_ == 32) {
            float value = 0;
            std::memcpy(&value, Row + Index * 4, 4);
            return FloatToByte(value);
        }
        double value = 0;
        std::memcpy(&value, Row + Index * 8, 8);
        return FloatToByte(value);
    }
    uint64_t value = 0;
    if (bits_ % 8 == 0) {
        const unsigned bytes = bits_ / 8;
        const uint8_t *p = Row + Index * bytes;
        for (unsigned i = 0; i < bytes; ++i)
            value |= uint64_t(p[i]) << (std::endian::native == std::endian::little ? 8 * i : 8 * (bytes - 1 - i));
    } else {
        // Only the bytes the sample touches: at most five for 32 bits.
        const uint64_t first = Index * bits_;
        const uint8_t *p = Row + first / 8;
        const unsigned skip = unsigned(first % 8);
        const unsigned bytes = (skip + bits_ + 7) / 8;
        for (unsigned i = 0; i < bytes; ++i)
            value = value << 8 | p[i];
        // For 12-bit sample 1, first is 12, so skip is 4 and two bytes are gathered; the shift is
        // 0 and the mask drops the four bits of sample 0.
        value = (value >> (8 * bytes - skip - bits_)) & ((uint64_t(1) << bits_) - 1);
    }
    const uint64_t top = (uint64_t(1) << bits_) - 1;
    // Rounds to nearest: 12-bit 2048 gives (522240 + 2047) / 4095 = 128. The product needs 64 bits
    // once samples reach 32.
    return uint8_t((value * 255 + top / 2) / top);
}

void TTiffSamples::PackRow(uint8_t *const *Planes, uint32_t Width, uint32_t *Out) const
{
    // Sample c of pixel x: in plane c of a planar file, else interleaved.
    auto sample = [&](uint32_t X, int C) {
        return separate_ ? ToByte(Planes[C], X) : ToByte(Planes[0], uint64_t(X) * samplesPerPixel_ + uint64_t(C));
    };
    for (uint32_t x = 0; x < Width; ++x) {
        uint32_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            // Grey repeats its one sample in all three colours.
            const uint32_t v = sample(x, colorChannels_ == 1 ? 0 : c);
            rgb[c] = inverted_ ? 255 - v : v;
        }
        // Alpha follows the colours, as sample or plane colorChannels_, and is not inverted with
        // them.
        const uint32_t a = Alpha() ? sample(x, colorChannels_) : 255;
        Out[x] = rgb[0] | rgb[1] << 8 | rgb[2] << 16 | a << 24;
    }
}
