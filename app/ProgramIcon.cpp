/*
 * Decodes the built-in BMP image and draws it on a canvas to get plain pixels, giving an empty
 * raster when the resource is absent or loading throws.
 */
#include "app/ProgramIcon.h"

#include "app/Resources.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

TRaster ProgramIcon()
{
    std::optional<std::string> bytes = ProgramResource("ICON");
    if (!bytes)
        return {};
    TMemoryStream stream;
    stream.WriteBuffer(bytes->data(), static_cast<int64_t>(bytes->size()));
    // Writing left the position at the end; loading has to start at the first byte.
    stream.SetPosition(0);
    TBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const Exception &) {
        // A window without its icon is still a window.
        return {};
    }
    TCanvas canvas(bitmap.Width(), bitmap.Height());
    bitmap.Draw(canvas, TRect{0, 0, bitmap.Width(), bitmap.Height()});
    TRaster raster;
    raster.Width = canvas.Width();
    raster.Height = canvas.Height();
    raster.Pixels.assign(canvas.Pixels(), canvas.Pixels() + size_t(raster.Width) * size_t(raster.Height));
    return raster;
}
