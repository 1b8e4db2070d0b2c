// The one EXIF field a viewer needs: the orientation of IFD0.
#pragma once

#include <cstddef>
#include <cstdint>

// Data holds a TIFF structure ("II*\0" or "MM\0*" first), as PNG's eXIf and
// WebP's EXIF chunk do; a leading "Exif\0\0" (JPEG's APP1, and some WebP
// writers) is skipped. 1 when the field is missing, out of range or the
// data is damaged.
int ExifOrientation(const uint8_t *Data, size_t Size);
