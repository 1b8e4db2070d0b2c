/*
 * Recognises a JPEG or PNG by its first bytes and decodes it through whichever graphic class is
 * registered for that extension. The format found by EmbeddedFormatOf is what LoadEmbeddedPicture
 * takes.
 */
#include "platform/graphics/EmbeddedPicture.h"

#include <cstring>

#include "platform/graphics/Picture.h"
#include "platform/rtl/Text.h"

namespace {

struct TSignature {
    const char *Bytes;
    size_t Size;
    TEmbeddedFormat Format;
};

// JPEG's start-of-image marker and the first byte of the next marker; PNG's
// eight bytes.
const TSignature Signatures[] = {
    {"\xFF\xD8\xFF", 3, {"jpg", "JPEG"}},
    {"\x89PNG\r\n\x1A\n", 8, {"png", "PNG"}},
};

}  // namespace

// The size is compared first, so data shorter than a signature is never read past its end. The
// result points into a static table and is not to be freed.
const TEmbeddedFormat *EmbeddedFormatOf(const uint8_t *Data, size_t Size)
{
    for (const TSignature &s : Signatures)
        if (Size >= s.Size && std::memcmp(Data, s.Bytes, s.Size) == 0)
            return &s.Format;
    return nullptr;
}

std::unique_ptr<TBitmap> LoadEmbeddedPicture(const TEmbeddedFormat &Embedded, TStream &Stream)
{
    const TGraphicClass graphicClass = TPicture::FindGraphicClassWithFileExt(Embedded.Extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(Format("埋め込まれた %s 画像を読む画像形式が登録されていません", Embedded.Name));
    std::unique_ptr<TGraphic> graphic = CreateGraphic(graphicClass);
    // This check is what makes the static_cast below valid, and it comes before anything is read
    // from Stream.
    if (graphic == nullptr || !graphic->InheritsFrom(TBitmap::ClassInfo()))
        throw EInvalidGraphic(Format("埋め込まれた %s 画像は %s ではビットマップになりません", Embedded.Name,
                                     graphicClass->Name));
    graphic->LoadFromStream(Stream);
    return std::unique_ptr<TBitmap>(static_cast<TBitmap *>(graphic.release()));
}
