// Any bytes: the BMP reader loads them or raises EInvalidGraphic, and what it
// loads can be drawn and written back.
#include <algorithm>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    TMemoryStream stream;
    stream.WriteBuffer(Data, static_cast<int64_t>(Size));
    stream.SetPosition(0);
    TBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const EInvalidGraphic &) {
        return 0;
    }
    TCanvas canvas(std::min(bitmap.Width(), 64), std::min(bitmap.Height(), 64));
    bitmap.Draw(canvas, TRect{0, 0, canvas.Width(), canvas.Height()});
    if (int64_t{bitmap.Width()} * bitmap.Height() <= (1 << 20)) {
        TMemoryStream saved;
        bitmap.SaveToStream(saved);
        saved.SetPosition(0);
        TBitmap reloaded;
        reloaded.LoadFromStream(saved);
    }
    return 0;
}
