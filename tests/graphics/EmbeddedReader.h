// Stands in for the JPEG and PNG plug-ins when a test registers it for "jpg"
// or "png": its "picture" is a head (a JPEG signature padded to 8 bytes, or
// PNG's signature and IHDR chunk, 33 bytes) and then a BMP file image, which
// it reads as a bitmap. It keeps the bytes it was handed.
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
        const size_t head = !LastData.empty() && LastData[0] == 0x89 ? 33 : 8;
        TMemoryStream bmp;
        if (LastData.size() > head)
            bmp.WriteBuffer(LastData.data() + head, static_cast<int64_t>(LastData.size() - head));
        bmp.SetPosition(0);
        TBitmap::LoadFromStream(bmp);
    }
};

inline const std::string JpegHead("\xFF\xD8\xFF\xE0\0\0\0\0", 8);

// PNG's signature and an IHDR chunk of the given size, 8 bits an RGBA sample
// (its CRC left 0).
inline std::string PngHead(uint32_t Width, uint32_t Height)
{
    std::string head("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (uint32_t v : {Width, Height})
        for (int shift = 24; shift >= 0; shift -= 8)
            head.push_back(static_cast<char>(v >> shift));
    head += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return head;
}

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
