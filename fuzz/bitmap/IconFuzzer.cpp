// Any bytes: the icon reader loads them or raises EInvalidGraphic.
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    TMemoryStream stream;
    stream.WriteBuffer(Data, static_cast<int64_t>(Size));
    // Writing left the position at the end, where loading would find nothing.
    stream.SetPosition(0);
    TIcon icon;
    try {
        icon.LoadFromStream(stream);
    } catch (const EInvalidGraphic &) {
        // Any other exception escapes and counts as a crash.
        return 0;
    }
    // Canvas and target rectangle share the icon's size, so it draws unscaled.
    TCanvas canvas(icon.Width(), icon.Height());
    icon.Draw(canvas, TRect{0, 0, icon.Width(), icon.Height()});
    return 0;
}
