// What the plug-ins read themselves of the ISO base media file format that
// HEIF and AVIF use: the brands of its ftyp box, and the orientation that
// the irot and imir properties of its primary item make.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the head that HasBrand looks at: the box header, the major brand,
// the minor version and up to twelve compatible brands.
inline constexpr size_t IsoMediaHeadSize = 64;

// True when the data opens with an ftyp box whose major or compatible brands
// include one of Brands (four characters each). Head holds IsoMediaHeadSize
// bytes.
bool HasBrand(const uint8_t *Head, const char *const *Brands, size_t BrandCount);

// The EXIF orientation (1..8) that QuarterTurns anticlockwise (irot's angle)
// followed by a mirror make: Mirror 0 none, 1 top and bottom exchanged, 2 left
// and right (imir's mode 0 and 1, plus one).
int ExifOrientationOf(int QuarterTurns, int Mirror);

// The orientation that the primary item's irot and imir make, in the order
// the file associates them; 1 when it has neither or the boxes cannot be
// read.
int PrimaryItemOrientation(const uint8_t *Data, size_t Size);
