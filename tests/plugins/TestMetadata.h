// What files say about showing their pictures, written for the tests: ICC
// profiles made by Little CMS, and EXIF blocks with an orientation.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "tests/plugins/TestImage.h"

using TBytes = std::vector<uint8_t>;

// The bytes of a profile, which is closed.
TBytes SavedProfile(cmsHPROFILE Profile);
// A wide-gamut matrix profile, as Adobe RGB or Display P3 are built. Large
// tabulated curves make it longer than one JPEG marker holds.
TBytes WideProfile(bool Large = false);
TBytes GreyProfile(double Gamma);
// A small CMYK output profile: a 3-point table from inks to Lab.
TBytes CmykProfile();
// lcms2's own transform of C, M, Y, K pixels (Inverted: 255 meaning no ink)
// to sRGB, as a BGR picture.
TTestImage ReferenceCmykSrgb(const TBytes &Profile, const TTestImage &Cmyk, bool Inverted);
// lcms2's own transform to its built-in sRGB, perceptual: of RGB triples,
// and of a BGR or BGRA picture (alpha kept).
std::vector<uint8_t> ReferenceRgb(const TBytes &Profile, const std::vector<uint8_t> &Rgb);
TTestImage ReferenceSrgb(const TBytes &Profile, const TTestImage &Image);

// A TIFF header and an IFD0 of two entries, the orientation (tag 0x0112)
// second, with the type, count and value given.
TBytes ExifBlock(bool Big, uint16_t Type, uint32_t Count, uint16_t Value);
inline TBytes ExifOrientationBlock(int Orientation, bool Big = false)
{
    return ExifBlock(Big, 3, 1, uint16_t(Orientation));
}

// Where display pixel (X, Y) of orientation O comes from in the stored
// W x H picture, as the EXIF standard draws its eight cases.
void StoredPixel(int O, uint32_t W, uint32_t H, uint32_t X, uint32_t Y, uint32_t &Sx, uint32_t &Sy);
// A stored picture as it is shown under orientation O.
TTestImage Oriented(const TTestImage &Stored, int O);
