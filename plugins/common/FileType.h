// The ftyp box that opens an ISO base media file (HEIF, AVIF), read from the
// head of the data alone.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the head that HasBrand looks at: the box header, the major brand,
// the minor version and up to twelve compatible brands.
inline constexpr size_t FileTypeHeadSize = 64;

// True when the data opens with an ftyp box whose major or compatible brands
// include one of Brands (four characters each). Head holds FileTypeHeadSize
// bytes.
bool HasBrand(const uint8_t *Head, const char *const *Brands, size_t BrandCount);
