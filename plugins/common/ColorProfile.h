// Bringing a decoded picture to sRGB through Little CMS: by the ICC profile
// the file embeds, else by PNG's gamma and chromaticities.
#pragma once

#include "DibBlocks.h"

// Converts the pixels (the colour table of an 8-bit picture) in place. A
// picture with neither is left as it is, without a cost; so is one whose
// profile cannot be read or does not fit its pixels (a CMYK profile over
// RGB), as browsers show it.
void ConvertToSrgb(TDibBlocks &Dib);

