// Stands in for the JPEG and PNG plug-ins when a test registers it for "jpg"
// or "png": its "picture" is an 8-byte head (a format's signature, padded)
// and then a BMP file image, which it reads as a bitmap. It keeps the bytes
// it was handed.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"

namespace bmptest {

class TEmbeddedReader : public TBitmap {
    LUMORA_CREATABLE_CLASS(TEmbeddedReader, TBitmap)
public:
    static inline std::vector<uint8_t> LastData;

    void LoadFromStream(TStream &Stream) override
    {
        LastData.resize(static_cast<size_t>(Stream.Size() - Stream.Position()));
        Stream.ReadBuffer(LastData.data(), static_cast<int64_t>(LastData.size()));
        TMemoryStream bmp;
        if (LastData.size() > 8)
            bmp.WriteBuffer(LastData.data() + 8, static_cast<int64_t>(LastData.size() - 8));
        bmp.SetPosition(0);
        TBitmap::LoadFromStream(bmp);
    }
};

inline const std::string PngHead("\x89PNG\r\n\x1A\n", 8);
inline const std::string JpegHead("\xFF\xD8\xFF\xE0\0\0\0\0", 8);

// Head, then Bmp.
inline std::vector<uint8_t> Embedded(const std::string &Head, const std::vector<uint8_t> &Bmp)
{
    std::vector<uint8_t> out(Head.begin(), Head.end());
    out.insert(out.end(), Bmp.begin(), Bmp.end());
    return out;
}

// Registers the reader for "jpg" and "png" while it lives.
struct TEmbeddedReaderRegistration {
    TEmbeddedReaderRegistration()
    {
        TPicture::RegisterFileFormat("jpg", "JPEG", TEmbeddedReader::ClassInfo());
        TPicture::RegisterFileFormat("png", "PNG", TEmbeddedReader::ClassInfo());
    }
    ~TEmbeddedReaderRegistration() { TPicture::UnregisterGraphicClass(TEmbeddedReader::ClassInfo()); }
    TEmbeddedReaderRegistration(const TEmbeddedReaderRegistration &) = delete;
    TEmbeddedReaderRegistration &operator=(const TEmbeddedReaderRegistration &) = delete;
};

}  // namespace bmptest
