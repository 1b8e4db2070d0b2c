// The colour step of a build without Little CMS (Windows): pictures keep
// their own colours, as for a profile that cannot be read.
#include "ColorProfile.h"

void ConvertToSrgb(TDibBlocks &) {}

TRgbToSrgb::TRgbToSrgb(const std::vector<uint8_t> &, int) {}
TRgbToSrgb::~TRgbToSrgb() = default;
void TRgbToSrgb::Convert(uint8_t *, uint32_t, uint32_t, size_t) const {}
