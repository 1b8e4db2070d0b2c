// The PNG writer of a build without libpng (Windows): BMP is written instead.
#include "tools/PngWriter.h"

#include "tools/ToolError.h"

void WritePng(const BITMAPINFO &, const void *, TStream &)
{
    throw EToolError("PNG output is not available in this build; write a .bmp file");
}
