// A bitmap's embedded ICC profile applied through Little CMS, so that a BMP
// file with a profile shows as its author saw it.
#pragma once

#include <cstdint>
#include <vector>

#include <dib.h>

// Converts the rows (24-bit BGR, 32-bit BGRA with the fourth byte kept) or,
// for 8 bits and less, the colour table, from the profile to sRGB in place.
// A profile that cannot be read, or that is not an RGB one, leaves them as
// they are.
void IccToSrgb(const std::vector<uint8_t> &Icc, uint32_t BitCount, uint8_t *Bits, uint64_t Stride, uint32_t Width,
               uint32_t Height, RGBQUAD *Colors, uint32_t ColorCount);
