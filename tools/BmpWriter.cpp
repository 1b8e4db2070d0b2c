#include "tools/BmpWriter.h"

#include <cstring>
#include <limits>
#include <vector>

#include "tools/DibLayout.h"
#include "tools/ToolError.h"

void WriteBmp(const BITMAPINFO &Info, const void *Bits, TStream &Stream)
{
    const TDibLayout d = TDibLayout::Of(Info);
    const bool masks = d.Compression == BI_BITFIELDS;
    const size_t headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + (masks ? sizeof(d.Masks) : 0) +
                           d.ColorCount * sizeof(RGBQUAD);
    if (d.BitsSize > std::numeric_limits<uint32_t>::max() - headers)
        throw EToolError("The picture is too large for a BMP file");

    std::vector<uint8_t> head(headers);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfSize = static_cast<uint32_t>(headers + d.BitsSize);
    file.bfOffBits = static_cast<uint32_t>(headers);
    BITMAPINFOHEADER info = Info.bmiHeader;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biSizeImage = static_cast<uint32_t>(d.BitsSize);
    info.biClrUsed = d.ColorCount;
    if (info.biClrImportant > d.ColorCount)
        info.biClrImportant = 0;

    uint8_t *p = head.data();
    std::memcpy(p, &file, sizeof(file));
    p += sizeof(file);
    std::memcpy(p, &info, sizeof(info));
    p += sizeof(info);
    if (masks) {
        std::memcpy(p, d.Masks, sizeof(d.Masks));
        p += sizeof(d.Masks);
    }
    if (d.ColorCount != 0)
        std::memcpy(p, d.Colors, d.ColorCount * sizeof(RGBQUAD));

    Stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    Stream.WriteBuffer(Bits, static_cast<int64_t>(d.BitsSize));
}
