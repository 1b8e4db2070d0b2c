// A bitmap's embedded profile on Windows: left unapplied, as for a profile
// that cannot be read (there is no Little CMS for this build).
#include "platform/graphics/IccToSrgb.h"

void IccToSrgb(const std::vector<uint8_t> &, uint32_t, uint8_t *, uint64_t, uint32_t, uint32_t, RGBQUAD *, uint32_t) {}
