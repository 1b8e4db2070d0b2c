// Builds BMP file images for the tests, field by field, so that each case
// can bend exactly the field it is about.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dib.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Stream.h"

namespace bmptest {

inline void Put16(std::vector<uint8_t> &Out, uint32_t V)
{
    Out.push_back(static_cast<uint8_t>(V));
    Out.push_back(static_cast<uint8_t>(V >> 8));
}

inline void Put32(std::vector<uint8_t> &Out, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// Rows as a BMP holds them: values given top row first, one per pixel
// (an index for 1, 2, 4 and 8 bits, the little-endian pixel otherwise), each
// row padded to 4 bytes, stored bottom row first unless TopDown.
inline std::vector<uint8_t> PackRows(int Width, int Height, int BitCount, const std::vector<uint32_t> &Values,
                                     bool TopDown = false)
{
    const size_t stride = (static_cast<size_t>(Width) * BitCount + 31) / 32 * 4;
    std::vector<uint8_t> out(stride * Height, 0);
    for (int y = 0; y < Height; ++y) {
        uint8_t *row = out.data() + stride * (TopDown ? y : Height - 1 - y);
        for (int x = 0; x < Width; ++x) {
            uint32_t v = Values[static_cast<size_t>(y) * Width + x];
            switch (BitCount) {
            case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
            case 2: row[x / 4] |= static_cast<uint8_t>((v & 3) << (6 - 2 * (x % 4))); break;
            case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
            default:
                for (int b = 0; b < BitCount / 8; ++b)
                    row[x * (BitCount / 8) + b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
    }
    return out;
}

struct Bmp {
    uint32_t HeaderSize = 40;
    int32_t Width = 3;
    int32_t Height = 2;
    uint32_t Planes = 1;
    uint32_t BitCount = 24;
    uint32_t Compression = BI_RGB;
    uint32_t SizeImage = 0;
    uint32_t ClrUsed = 0;
    std::vector<uint32_t> Colors;   // 0x00RRGGBB, written as the table
    size_t ColorsFilled = 0;        // the table filled up with black to this many
    uint32_t Masks[4] = {};         // red, green, blue, alpha
    std::vector<uint8_t> Pixels;
    std::optional<uint32_t> OffBits;
    std::optional<uint32_t> FileSize;

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> info;
        if (HeaderSize == 12) {
            Put32(info, 12);
            Put16(info, static_cast<uint32_t>(Width));
            Put16(info, static_cast<uint32_t>(Height));
            Put16(info, Planes);
            Put16(info, BitCount);
        } else if (HeaderSize == 16) {
            // OS/2 2.x, cut after the bit count.
            Put32(info, 16);
            Put32(info, static_cast<uint32_t>(Width));
            Put32(info, static_cast<uint32_t>(Height));
            Put16(info, Planes);
            Put16(info, BitCount);
        } else {
            Put32(info, HeaderSize);
            Put32(info, static_cast<uint32_t>(Width));
            Put32(info, static_cast<uint32_t>(Height));
            Put16(info, Planes);
            Put16(info, BitCount);
            Put32(info, Compression);
            Put32(info, SizeImage);
            Put32(info, 2835);
            Put32(info, 2835);
            Put32(info, ClrUsed);
            Put32(info, 0);
            if (HeaderSize > 40) {
                for (uint32_t m : Masks)
                    Put32(info, m);
                info.resize(HeaderSize, 0);
            }
            // Behind a 40-byte header: three masks, four with BI_ALPHABITFIELDS
            // (6); OS/2's Huffman 1D (3 at 1 bit) has none.
            if (HeaderSize == 40 && (Compression == BI_BITFIELDS || Compression == 6) && BitCount != 1)
                for (int i = 0; i < (Compression == 6 ? 4 : 3); ++i)
                    Put32(info, Masks[i]);
        }
        for (uint32_t c : Colors) {
            info.push_back(static_cast<uint8_t>(c));
            info.push_back(static_cast<uint8_t>(c >> 8));
            info.push_back(static_cast<uint8_t>(c >> 16));
            if (HeaderSize != 12)
                info.push_back(0);
        }
        for (size_t i = Colors.size(); i < ColorsFilled; ++i)
            info.insert(info.end(), HeaderSize == 12 ? 3 : 4, 0);
        std::vector<uint8_t> out;
        out.push_back('B');
        out.push_back('M');
        Put32(out, FileSize.value_or(static_cast<uint32_t>(14 + info.size() + Pixels.size())));
        Put32(out, 0);
        Put32(out, OffBits.value_or(static_cast<uint32_t>(14 + info.size())));
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), Pixels.begin(), Pixels.end());
        return out;
    }
};

// A memory stream holding exactly Bytes, so that a read past them is a
// read past the allocation.
inline void Fill(TMemoryStream &Stream, const std::vector<uint8_t> &Bytes)
{
    Stream.Clear();
    if (!Bytes.empty())
        Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Stream.SetPosition(0);
}

// A graphic's pixels as 0x00RRGGBB, top row first, drawn over Background.
inline std::vector<uint32_t> Render(TGraphic &Graphic, uint32_t Background)
{
    TCanvas canvas(Graphic.Width(), Graphic.Height(), Background);
    Graphic.Draw(canvas, TRect{0, 0, Graphic.Width(), Graphic.Height()});
    return std::vector<uint32_t>(canvas.Pixels(), canvas.Pixels() + canvas.Width() * canvas.Height());
}

inline void Load(TBitmap &Bitmap, const std::vector<uint8_t> &Bytes)
{
    TMemoryStream stream;
    Fill(stream, Bytes);
    Bitmap.LoadFromStream(stream);
}

}  // namespace bmptest
