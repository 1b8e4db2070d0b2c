// The colour step of a build without Little CMS (Windows): pictures keep
// their own colours, as for a profile that cannot be read.
#include "ColorProfile.h"

void ConvertToSrgb(TDibBlocks &) {}
