// The program's icon as a raster, for the window and the About box.
#pragma once

#include "platform/ui/Backend.h"

// Empty when the built-in icon cannot be read.
TRaster ProgramIcon();
