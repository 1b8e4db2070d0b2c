// Writes a held DIB as a BMP file image: the headers in one write and the
// rows as they are held in a second, so a large picture costs no copy.
#pragma once

#include <dib.h>

#include "platform/rtl/Stream.h"

void WriteBmp(const BITMAPINFO &Info, const void *Bits, TStream &Stream);
