// A JPEG or PNG picture carried inside another format: a BMP file's pixels,
// an icon's entry. The picture-format registry's class for its extension
// reads it, so that whatever reads such files by name (the JPEG or PNG
// plug-in) decodes it here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics/Bitmap.h"

struct TEmbeddedFormat {
    const char *Extension;   // as registered: "jpg", "png"
    const char *Name;        // for messages: "JPEG", "PNG"
};

// The format whose signature Data begins with; none when it is neither.
const TEmbeddedFormat *EmbeddedFormatOf(const uint8_t *Data, size_t Size);

// The picture from Stream's position on, read by the newest class
// registered for the format's extension. EInvalidGraphic when no class is registered for it, or when
// the one that is does not make a bitmap; what that class raises passes on.
std::unique_ptr<TBitmap> LoadEmbeddedPicture(const TEmbeddedFormat &Embedded, TStream &Stream);
