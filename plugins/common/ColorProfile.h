// Bringing a decoded picture to sRGB through Little CMS: by the ICC profile
// the file embeds, else by PNG's gamma and chromaticities.
#pragma once

#include "DibBlocks.h"

// Converts the pixels (the colour table of an 8-bit picture) in place. A
// picture with neither is left as it is, without a cost; so is one whose
// profile cannot be read or does not fit its pixels (a CMYK profile over
// RGB), as browsers show it.
void ConvertToSrgb(TDibBlocks &Dib);

// For a decoder that converts its rows as they come, on any number of
// threads at once: 24-bit BGR or 32-bit BGRA rows (alpha kept) to sRGB
// through the file's RGB profile. False when the profile is not an RGB one
// Little CMS can read; the decoder then records it for ConvertToSrgb.
class TRgbToSrgb {
public:
    TRgbToSrgb(const std::vector<uint8_t> &Icc, int BitCount);
    TRgbToSrgb(const TRgbToSrgb &) = delete;
    TRgbToSrgb &operator=(const TRgbToSrgb &) = delete;
    ~TRgbToSrgb();

    explicit operator bool() const { return transform_ != nullptr; }
    // Count rows of Width pixels, Stride bytes apart.
    void Convert(uint8_t *Rows, uint32_t Width, uint32_t Count, size_t Stride) const;

private:
    void *transform_ = nullptr;
};

// For a decoder of CMYK pixels, which the DIB cannot hold: rows of C, M, Y, K
// bytes (Inverted: 255 meaning no ink, as Adobe writes them) to 24-bit sRGB
// through the file's CMYK profile. False when there is no such profile; the
// decoder then converts by its own simple rule.
class TCmykToSrgb {
public:
    explicit TCmykToSrgb(const std::vector<uint8_t> &Icc, bool Inverted);
    TCmykToSrgb(const TCmykToSrgb &) = delete;
    TCmykToSrgb &operator=(const TCmykToSrgb &) = delete;
    ~TCmykToSrgb();

    explicit operator bool() const { return transform_ != nullptr; }
    void Convert(const uint8_t *Cmyk, uint8_t *Bgr, uint32_t Width) const;

private:
    void *transform_ = nullptr;
};
