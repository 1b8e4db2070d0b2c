// Writes a held DIB as a PNG file image: palette pictures as palette PNGs of
// the same depth, 32-bit pictures with transparency as 8-bit RGBA, all others
// as 8-bit RGB, top row first.
#pragma once

#include <dib.h>

#include "platform/rtl/Stream.h"

void WritePng(const BITMAPINFO &Info, const void *Bits, TStream &Stream);
