/*
 * Turns a held DIB into a BMP stream: it measures the bitmap, gathers both headers, the masks and
 * the colour table in one buffer, then writes that buffer and the pixel rows behind it. Both
 * refusals come before the first write, so a bitmap that cannot be written leaves the stream
 * untouched. Bits must hold the PixelSize bytes of the measured layout.
 */
#include "tools/BmpWriter.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/graphics/DIBLayout.h"
#include "tools/ToolError.h"

void WriteBmp(const BITMAPINFO &Info, const void *Bits, TStream &Stream)
{
    // The bitmap's own DIB, whose blocks it vouches for.
    const std::optional<TDIBLayout> layout = MeasureDIB(&Info, SIZE_MAX, SIZE_MAX);
    if (!layout)
        throw EToolError("The picture's bitmap cannot be written");
    const TDIBLayout &d = *layout;
    // Written with a 40-byte header, the masks behind it, and only the colours
    // a pixel can name.
    const size_t masksSize = d.Compression == BI_BITFIELDS ? 3 * sizeof(uint32_t) : 0;
    // A 256-colour picture needs 40 + 0 + 256 * 4 = 1064 bytes, a BI_BITFIELDS one without colours
    // 40 + 12 = 52.
    const size_t infoSize = sizeof(BITMAPINFOHEADER) + masksSize + d.ColorCount * sizeof(RGBQUAD);
    const std::optional<TBmpFileHeader> file = BmpFileHeader(infoSize, d.PixelSize);
    if (!file)
        throw EToolError("The picture is too large for a BMP file");

    std::vector<uint8_t> head(file->size() + infoSize);
    BITMAPINFOHEADER info = Info.bmiHeader;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biSizeImage = static_cast<uint32_t>(d.PixelSize);
    info.biClrUsed = d.ColorCount;
    // Zero means that all colours matter, which holds for a table of any length.
    if (info.biClrImportant > d.ColorCount)
        info.biClrImportant = 0;

    uint8_t *p = head.data();
    std::memcpy(p, file->data(), file->size());
    p += file->size();
    std::memcpy(p, &info, sizeof(info));
    p += sizeof(info);
    std::memcpy(p, d.Masks, masksSize);
    p += masksSize;
    if (d.ColorCount != 0)
        std::memcpy(p, d.Colors(&Info), d.ColorCount * sizeof(RGBQUAD));

    Stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    Stream.WriteBuffer(Bits, static_cast<int64_t>(d.PixelSize));
}
