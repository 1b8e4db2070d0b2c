// Grey and RGB pictures whose samples libtiff's RGBA interface refuses:
// integers of other widths than 1, 2, 4, 8 and 16 bits (12, 24, 32), and
// floating-point samples of 16, 32 or 64 bits. They are scaled to 8 bits and
// packed as that interface packs its raster, R, G, B, A bytes, but with the
// alpha kind of the file: premultiplied or straight.
#pragma once

#include <cstdint>

#include <tiffio.h>

class TTiffSamples {
public:
    // False for a picture of another kind, which includes tiled ones: these
    // are read by scanlines only.
    bool Read(TIFF *Tiff);

    bool Grey() const { return colorChannels_ == 1; }
    bool Alpha() const { return alpha_ != 0; }
    // Colours not multiplied by alpha, which the RGBA interface would
    // multiply at 8 bits and lose.
    bool StraightAlpha() const { return alpha_ == EXTRASAMPLE_UNASSALPHA; }
    // The planes a row comes in: 1 when the samples are interleaved.
    int Planes() const { return separate_ ? colorChannels_ + (Alpha() ? 1 : 0) : 1; }
    // Planes[p] is the row of plane p.
    void PackRow(uint8_t *const *Planes, uint32_t Width, uint32_t *Out) const;

private:
    uint8_t ToByte(const uint8_t *Row, uint64_t Index) const;

    uint16_t bits_ = 0;
    uint16_t format_ = SAMPLEFORMAT_UINT;
    uint16_t samplesPerPixel_ = 0;
    int colorChannels_ = 0;
    bool separate_ = false;
    bool inverted_ = false; // white is zero
    uint16_t alpha_ = 0;    // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA
};
