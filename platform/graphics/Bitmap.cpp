#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "platform/graphics/BitField.h"
#include "platform/graphics/BmpCompression.h"
#include "platform/graphics/BmpImageStream.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/EmbeddedPicture.h"
#include "platform/graphics/IccToSrgb.h"
#include "platform/graphics/LittleEndian.h"
#include "platform/graphics/PixelMemory.h"
#include "platform/rtl/Text.h"

namespace {

// Pixels past this would not be a picture anyone can look at, and a hostile
// header must not make us try.
constexpr uint64_t MaxPixelBytes = uint64_t{1} << 30;

// Compression numbers that Windows' own headers leave out: Windows CE's
// four masks, and OS/2 2.x's own meanings of 3 and 4 (where Windows has
// BI_BITFIELDS and BI_JPEG).
constexpr uint32_t BI_ALPHABITFIELDS = 6;
constexpr uint32_t BCA_HUFFMAN1D = 3;
constexpr uint32_t BCA_RLE24 = 4;

using TPixels = TPixelMemory;

TPixels AllocatePixels(uint64_t Size)
{
    // Zeroed, so that row padding and pixels an RLE stream skips are defined.
    return AllocatePixelMemory(static_cast<size_t>(Size));
}

[[noreturn]] void Invalid(const std::string &Reason)
{
    throw EInvalidGraphic("ビットマップ イメージは有効ではありません: " + Reason);
}

[[noreturn]] void Truncated()
{
    Invalid("データが途中で終わっています");
}

void ReadExact(TStream &Stream, void *Buffer, uint64_t Count)
{
    if (Count != 0 && Stream.Read(Buffer, static_cast<int64_t>(Count)) != static_cast<int64_t>(Count))
        Truncated();
}

// How the pixels are stored, whatever number the header gives it.
enum class TEncoding {
    enRows,        // rows as they are shown, or BI_RGB at 16, 32 and 64 bits
    enBitFields,   // 16 or 32 bits through masks
    enRle,         // run-length encoded at 8, 4 or (OS/2) 24 bits
    enHuffman1D,   // OS/2's fax code at 1 bit
    enEmbedded,    // a JPEG or PNG picture
    enUnknown,
};

// What a BMP file's headers say, in one shape for every header version: the
// fields of an info header, and what only some versions have.
struct THeader : BITMAPINFOHEADER {
    THeader() : BITMAPINFOHEADER{} {}
    uint32_t Masks[4] = {};   // red, green, blue, alpha
    bool HasAlphaMask = false;
    uint32_t EntrySize = 4;   // a core header's colour table holds RGB triples
    bool Os2 = false;         // an OS/2 2.x header (16 or 64 bytes)
    TEncoding Encoding = TEncoding::enRows;
    // A version 5 header's colour space: an embedded profile, counted from
    // the header's start.
    uint32_t CSType = 0;
    uint32_t ProfileData = 0;
    uint32_t ProfileSize = 0;
};

// bV5CSType's PROFILE_EMBEDDED, 'MBED'. A linked profile names a file on the
// writer's machine, which is never opened.
constexpr uint32_t ProfileEmbedded = 0x4D424544;
// A profile beyond this is no colour space, whatever the header says.
constexpr uint32_t MaxProfileBytes = 16u << 20;

bool Standard32(const THeader &H)
{
    return H.Masks[0] == 0x00FF0000 && H.Masks[1] == 0x0000FF00 && H.Masks[2] == 0x000000FF &&
           (H.Masks[3] == 0 || H.Masks[3] == 0xFF000000);
}

void ReadHeader(TStream &Stream, THeader &H)
{
    uint8_t raw[124] = {};
    ReadExact(Stream, raw, 4);
    H.biSize = Get32(raw);
    switch (H.biSize) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        break;
    default:
        Invalid(Format("ヘッダーの大きさ %u には対応していません", H.biSize));
    }
    ReadExact(Stream, raw + 4, H.biSize - 4);
    if (H.biSize == 12) {
        H.biWidth = Get16(raw + 4);
        H.biHeight = Get16(raw + 6);
        H.biPlanes = Get16(raw + 8);
        H.biBitCount = Get16(raw + 10);
        H.EntrySize = 3;
        return;
    }
    // An OS/2 2.x header has the fields of a 40-byte one as far as it goes
    // (the rest are 0); what follows them in 64 bytes is its own, not masks.
    H.Os2 = H.biSize == 16 || H.biSize == 64;
    H.biWidth = static_cast<int32_t>(Get32(raw + 4));
    H.biHeight = static_cast<int32_t>(Get32(raw + 8));
    H.biPlanes = Get16(raw + 12);
    H.biBitCount = Get16(raw + 14);
    H.biCompression = Get32(raw + 16);
    H.biSizeImage = Get32(raw + 20);
    H.biXPelsPerMeter = static_cast<int32_t>(Get32(raw + 24));
    H.biYPelsPerMeter = static_cast<int32_t>(Get32(raw + 28));
    H.biClrUsed = Get32(raw + 32);
    const bool masked = H.biCompression == BI_BITFIELDS || H.biCompression == BI_ALPHABITFIELDS;
    if (masked && !H.Os2 && H.biSize >= 52) {
        for (int i = 0; i < 3; ++i)
            H.Masks[i] = Get32(raw + 40 + 4 * i);
        if (H.biSize >= 56) {
            H.Masks[3] = Get32(raw + 52);
            H.HasAlphaMask = true;
        }
    }
    if (H.biSize == 124) {
        H.CSType = Get32(raw + 56);
        H.ProfileData = Get32(raw + 112);
        H.ProfileSize = Get32(raw + 116);
    }
}

// OS/2 gives 3 and 4 other meanings than Windows; its header size tells, and
// so does a bit count that only one meaning allows.
TEncoding ClassifyEncoding(const THeader &H)
{
    switch (H.biCompression) {
    case BI_RGB: return TEncoding::enRows;
    case BI_RLE8:
    case BI_RLE4: return TEncoding::enRle;
    case BCA_HUFFMAN1D: return H.Os2 || H.biBitCount == 1 ? TEncoding::enHuffman1D : TEncoding::enBitFields;
    case BCA_RLE24: return H.Os2 || H.biBitCount == 24 ? TEncoding::enRle : TEncoding::enEmbedded;
    case BI_PNG: return H.Os2 ? TEncoding::enUnknown : TEncoding::enEmbedded;
    case BI_ALPHABITFIELDS: return H.Os2 ? TEncoding::enUnknown : TEncoding::enBitFields;
    default: return TEncoding::enUnknown;
    }
}

void CheckFormat(const THeader &H)
{
    if (H.biPlanes != 1)
        Invalid(Format("プレーン数 %u には対応していません", H.biPlanes));
    const uint16_t bits = H.biBitCount;
    bool known = false;
    switch (H.Encoding) {
    case TEncoding::enRows:
        known = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24 ||
                (H.biSize != 12 && (bits == 16 || bits == 32 || bits == 64));
        break;
    case TEncoding::enRle:
        known = bits == (H.biCompression == BI_RLE8 ? 8 : H.biCompression == BI_RLE4 ? 4 : 24);
        break;
    case TEncoding::enHuffman1D: known = bits == 1; break;
    case TEncoding::enBitFields: known = bits == 16 || bits == 32; break;
    // The embedded picture has a depth of its own.
    case TEncoding::enEmbedded: known = true; break;
    case TEncoding::enUnknown: break;
    }
    if (!known)
        Invalid(Format("%u ビット/ピクセル、圧縮形式 %u には対応していません", bits, H.biCompression));
    if (H.biWidth <= 0 || H.biHeight == 0 || H.biHeight == std::numeric_limits<int32_t>::min())
        Invalid(Format("幅 %d、高さ %d は画像の大きさになりません", H.biWidth, H.biHeight));
    if ((H.Encoding == TEncoding::enRle || H.Encoding == TEncoding::enHuffman1D) && H.biHeight < 0)
        Invalid("ランレングス圧縮の画像は上から下へ並べられません");
}

void CheckMasks(const THeader &H)
{
    const uint32_t limit = H.biBitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t seen = 0;
    for (uint32_t mask : H.Masks) {
        if (!TBitField::FromMask(mask).Contiguous() || (mask & ~limit) != 0 || (mask & seen) != 0)
            Invalid("ビットフィールドのマスクが不正です");
        seen |= mask;
    }
}

// An unset table has no colours to go by: the brightness ramp at least keeps
// the picture recognisable.
std::vector<RGBQUAD> DefaultColors(uint32_t Count)
{
    std::vector<RGBQUAD> colors(Count);
    for (uint32_t i = 0; i < Count; ++i) {
        auto v = static_cast<uint8_t>(Count == 1 ? 0 : i * 255 / (Count - 1));
        colors[i] = RGBQUAD{v, v, v, 0};
    }
    return colors;
}

// The highest colour index that the rows use.
uint32_t HighestIndex(const uint8_t *Bits, uint64_t Stride, int32_t Width, int32_t Rows, uint16_t BitCount)
{
    const uint32_t top = (1u << BitCount) - 1;
    uint32_t highest = 0;
    for (int32_t y = 0; y < Rows && highest < top; ++y) {
        const uint8_t *row = Bits + static_cast<uint64_t>(y) * Stride;
        for (int32_t x = 0; x < Width; ++x) {
            uint32_t index;
            if (BitCount == 8)
                index = row[x];
            else if (BitCount == 4)
                index = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
            else
                index = (row[x >> 3] >> (7 - (x & 7))) & 1;
            highest = std::max(highest, index);
        }
    }
    return highest;
}

// 64-bit pixels hold blue, green, red and alpha as signed 2.13 fixed-point
// numbers (8192 is full), the colours in linear light, as GDI+ writes them.
uint8_t LinearToSrgb(uint16_t Value)
{
    static const std::array<uint8_t, 8193> table = [] {
        std::array<uint8_t, 8193> t{};
        for (int i = 0; i <= 8192; ++i) {
            const double linear = i / 8192.0;
            const double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(s * 255));
        }
        return t;
    }();
    return table[static_cast<size_t>(std::clamp<int>(static_cast<int16_t>(Value), 0, 8192))];
}

uint8_t FixedAlpha(uint16_t Value)
{
    return static_cast<uint8_t>((std::clamp<int>(static_cast<int16_t>(Value), 0, 8192) * 255 + 4096) / 8192);
}

// A BMP file image as it is read, step by step: each step adds what it
// learnt, and the next goes by it.
struct TBmpRead {
    int64_t Start = 0;          // where the file image begins in the stream
    uint64_t Available = 0;     // its bytes up to the stream's end
    uint32_t OffBits = 0;       // 0: the pixels follow the colour table
    THeader Header;
    uint64_t HeaderEnd = 0;     // past the header and the masks behind it
    uint64_t TableEntries = 0;  // the colour-table entries there are room for
    std::vector<RGBQUAD> Colors;
    uint64_t PixelOffset = 0;
    uint32_t HeldBitCount = 0;  // what the picture is held as
    bool Convert = false;       // rows widened pixel by pixel
    bool Encoded = false;       // run-length or Huffman data, expanded
    uint64_t FileStride = 0;    // of the file's rows, when not encoded
    uint64_t FileSize = 0;
};

void ReadFileHeader(TStream &Stream, TBmpRead &R)
{
    R.Start = Stream.Position();
    R.Available = static_cast<uint64_t>(std::max<int64_t>(Stream.Size() - R.Start, 0));
    uint8_t file[BmpFileHeaderSize];
    ReadExact(Stream, file, sizeof file);
    if (file[0] != 'B' || file[1] != 'M')
        Invalid("BM で始まっていません");
    R.OffBits = Get32(file + offsetof(BITMAPFILEHEADER, bfOffBits));
}

// The header in any of its versions, and the masks it lacks, which follow it.
void ReadDibHeader(TStream &Stream, TBmpRead &R)
{
    THeader &h = R.Header;
    ReadHeader(Stream, h);
    h.Encoding = ClassifyEncoding(h);
    CheckFormat(h);
    R.HeaderEnd = BmpFileHeaderSize + h.biSize;
    if (h.Encoding != TEncoding::enBitFields)
        return;
    const uint32_t wanted = h.biCompression == BI_ALPHABITFIELDS ? 4 : 3;
    const uint32_t held = h.biSize >= 56 ? 4 : h.biSize >= 52 ? 3 : 0;
    if (held < wanted) {
        uint8_t masks[16];
        const uint32_t bytes = 4 * (wanted - held);
        ReadExact(Stream, masks, bytes);
        for (uint32_t i = held; i < wanted; ++i)
            h.Masks[i] = Get32(masks + 4 * (i - held));
        R.HeaderEnd += bytes;
    }
    h.HasAlphaMask = h.HasAlphaMask || wanted == 4;
    CheckMasks(h);
}

// The depth the picture is held in: the file's own, but 2 bits widened to 4,
// 16-bit, 64-bit and unusual bit fields to 24 bits (32 with alpha); and how
// many bytes the file's rows take.
void MeasurePixelData(TBmpRead &R)
{
    THeader &h = R.Header;
    R.HeldBitCount = h.biBitCount;
    switch (h.Encoding) {
    case TEncoding::enEmbedded:
        return;
    case TEncoding::enRle:
    case TEncoding::enHuffman1D:
        R.Encoded = true;
        return;
    default:
        break;
    }
    if (h.biBitCount == 2) {
        R.Convert = true;
        R.HeldBitCount = 4;
    } else if (h.biBitCount == 16) {
        R.Convert = true;
        R.HeldBitCount = h.HasAlphaMask && h.Masks[3] != 0 && h.Encoding == TEncoding::enBitFields ? 32 : 24;
    } else if (h.biBitCount == 32 && h.Encoding == TEncoding::enBitFields && !Standard32(h)) {
        R.Convert = true;
    } else if (h.biBitCount == 64) {
        R.Convert = true;
        R.HeldBitCount = 32;
    }
    if (h.biBitCount == 16 && h.Encoding == TEncoding::enRows) {
        h.Masks[0] = 0x7C00;
        h.Masks[1] = 0x03E0;
        h.Masks[2] = 0x001F;
    }
    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    R.FileStride = DIBRowBytes(static_cast<uint32_t>(h.biWidth), h.biBitCount);
    R.FileSize = R.FileStride * static_cast<uint64_t>(height);
    if (R.FileSize > MaxPixelBytes)
        Invalid(Format("画像が大きすぎます (%d x %d)", h.biWidth, height));
}

// Where the pixels begin, and how many colour-table entries lie before them.
// The table runs up to the pixels. An offset inside the headers or the table
// (some writers leave it at 54 whatever the table) puts the pixels just
// after the table, the first place they can be, when the file holds the
// whole table and the pixels behind it; otherwise the table is as short as
// the offset leaves it, which is how OS/2 writers save only the colours they
// use.
void PlacePixelData(TBmpRead &R)
{
    const THeader &h = R.Header;
    const bool embedded = h.Encoding == TEncoding::enEmbedded;
    // A core header has no colour count: its table is always full.
    uint64_t entries = embedded ? 0 : DIBTableEntries(h.biBitCount, h.biSize == 12 ? 0 : h.biClrUsed);
    const uint64_t tableEnd = R.HeaderEnd + entries * h.EntrySize;
    if (R.OffBits == 0 || R.OffBits >= tableEnd) {
        R.PixelOffset = R.OffBits == 0 ? tableEnd : R.OffBits;
    } else {
        // Encoded data is as long as the header says, if it says; data of
        // unknown length proves nothing, and an offset inside the table is
        // then believed.
        const bool sized = !(R.Encoded || embedded) || h.biSizeImage != 0;
        const uint64_t pixels = sized && (R.Encoded || embedded) ? h.biSizeImage : R.FileSize;
        const bool whole = sized ? tableEnd <= R.Available && pixels <= R.Available - tableEnd
                                 : R.OffBits < R.HeaderEnd && tableEnd < R.Available;
        R.PixelOffset = whole ? tableEnd : std::max<uint64_t>(R.OffBits, R.HeaderEnd);
        if (!whole)
            entries = (R.PixelOffset - R.HeaderEnd) / h.EntrySize;
    }
    R.TableEntries = entries;
    if (R.PixelOffset > R.Available)
        Invalid(Format("ピクセルデータの位置 %llu がファイルの外を指しています",
                       static_cast<unsigned long long>(R.PixelOffset)));
    if (!R.Encoded && !embedded && R.FileSize > R.Available - R.PixelOffset)
        Truncated();
}

// The colours, from the table right behind the header and its masks.
void ReadColorTable(TStream &Stream, TBmpRead &R)
{
    const THeader &h = R.Header;
    const uint16_t bitCount = h.biBitCount;
    if (bitCount > 8 || h.Encoding == TEncoding::enEmbedded)
        return;
    const uint32_t count = DIBColorCount(bitCount, R.TableEntries);
    std::vector<uint8_t> table(static_cast<size_t>(count) * h.EntrySize);
    ReadExact(Stream, table.data(), table.size());
    R.Colors.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *q = table.data() + static_cast<size_t>(i) * h.EntrySize;
        R.Colors[i] = RGBQUAD{q[0], q[1], q[2], 0};
    }
    if (R.Colors.empty())
        R.Colors = DefaultColors(DIBTableEntries(bitCount, 0));
}

// The profile a version 5 header embeds, read before the pixels (the stream
// may hand its memory over to them) and bounded by the data really there; a
// profile that lies outside it is none.
std::vector<uint8_t> ReadEmbeddedProfile(TStream &Stream, const TBmpRead &R)
{
    const THeader &h = R.Header;
    std::vector<uint8_t> icc;
    if (h.CSType != ProfileEmbedded || h.ProfileSize == 0 || h.ProfileSize > MaxProfileBytes)
        return icc;
    const uint64_t at = uint64_t{BmpFileHeaderSize} + h.ProfileData;
    if (at > R.Available || h.ProfileSize > R.Available - at)
        return icc;
    icc.resize(h.ProfileSize);
    Stream.SetPosition(R.Start + static_cast<int64_t>(at));
    if (Stream.Read(icc.data(), static_cast<int64_t>(icc.size())) != static_cast<int64_t>(icc.size()))
        icc.clear();
    return icc;
}

// Run-length or Huffman data into the rows, which are zero where it skips;
// the highest colour index written.
uint32_t ReadEncodedPixels(TStream &Stream, const TBmpRead &R, uint8_t *Bits, uint64_t Stride)
{
    const THeader &h = R.Header;
    const int32_t width = h.biWidth, height = h.biHeight;
    const uint64_t remaining = R.Available - R.PixelOffset;
    // No encoding of a picture needs more than a few bytes a pixel; what
    // lies further on is never read into memory.
    const uint64_t longest = 4 * (static_cast<uint64_t>(width) * height + height) + 64;
    uint64_t size = std::min(h.biSizeImage != 0 ? std::min<uint64_t>(h.biSizeImage, remaining) : remaining, longest);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    ReadExact(Stream, data.data(), size);
    // Huffman data knows no index past 1.
    uint32_t highest = 1;
    const TExpandResult result =
        h.Encoding == TEncoding::enHuffman1D
            ? ExpandHuffman1D(data.data(), data.size(), width, height, Stride, Bits)
            : ExpandRle(data.data(), data.size(), h.biBitCount, width, height, Stride, Bits, highest);
    switch (result) {
    case TExpandResult::erDone: return highest;
    case TExpandResult::erTruncated: Truncated();
    case TExpandResult::erPastRow: Invalid("ランレングスデータが行の端を越えています");
    case TExpandResult::erPastPicture: Invalid("ランレングスデータが画像の外に出ています");
    case TExpandResult::erBadCode: Invalid("ハフマン符号ではないビット列があります");
    }
    return highest;
}

// Rows held as the file has them: one read straight into the picture, unless
// the picture took the stream's block over and has them already.
void ReadRows(TStream &Stream, const TBmpRead &R, uint8_t *Bits, bool Adopted)
{
    const THeader &h = R.Header;
    if (!Adopted)
        ReadExact(Stream, Bits, R.FileSize);
    if (h.biBitCount == 32 && h.Encoding == TEncoding::enBitFields && h.Masks[3] == 0)
        for (uint64_t i = 3; i < R.FileSize; i += 4)
            Bits[i] = 0;
}

// Rows widened pixel by pixel: 2-bit indices to 4 bits, 64-bit pixels to 8
// bits a channel, others through their bit fields.
void ReadConvertedRows(TStream &Stream, const TBmpRead &R, uint8_t *Bits, uint64_t HeldStride)
{
    const THeader &h = R.Header;
    const TBitField red = TBitField::FromMask(h.Masks[0]), green = TBitField::FromMask(h.Masks[1]),
                    blue = TBitField::FromMask(h.Masks[2]),
                    alpha = TBitField::FromMask(h.HasAlphaMask ? h.Masks[3] : 0);
    const uint32_t bytes = h.biBitCount / 8, heldBytes = R.HeldBitCount / 8;
    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    std::vector<uint8_t> row(static_cast<size_t>(R.FileStride));
    for (int32_t y = 0; y < height; ++y) {
        ReadExact(Stream, row.data(), R.FileStride);
        uint8_t *out = Bits + static_cast<uint64_t>(y) * HeldStride;
        if (h.biBitCount == 2) {
            for (int32_t x = 0; x < h.biWidth; ++x) {
                const auto index = static_cast<uint8_t>((row[static_cast<size_t>(x >> 2)] >> (6 - 2 * (x & 3))) & 3);
                out[x >> 1] |= (x & 1) ? index : static_cast<uint8_t>(index << 4);
            }
            continue;
        }
        for (int32_t x = 0; x < h.biWidth; ++x, out += heldBytes) {
            const uint8_t *in = row.data() + static_cast<uint64_t>(x) * bytes;
            if (bytes == 8) {
                out[0] = LinearToSrgb(Get16(in));
                out[1] = LinearToSrgb(Get16(in + 2));
                out[2] = LinearToSrgb(Get16(in + 4));
                out[3] = FixedAlpha(Get16(in + 6));
                continue;
            }
            uint32_t v = bytes == 2 ? Get16(in) : Get32(in);
            out[0] = blue.Extract(v);
            out[1] = green.Extract(v);
            out[2] = red.Extract(v);
            if (heldBytes == 4)
                out[3] = alpha.Extract(v);
        }
    }
}

// A JPEG or PNG picture in the place of the pixels: the image size says how
// long it is, when it says anything.
std::unique_ptr<TBitmap> ReadEmbeddedPicture(TStream &Stream, const TBmpRead &R)
{
    const THeader &h = R.Header;
    const uint64_t remaining = R.Available - R.PixelOffset;
    const uint64_t size = h.biSizeImage != 0 ? std::min<uint64_t>(h.biSizeImage, remaining) : remaining;
    if (size > MaxPixelBytes)
        Invalid(Format("画像が大きすぎます (%d x %d)", h.biWidth, std::abs(h.biHeight)));
    TMemoryStream data;
    data.SetSize(static_cast<int64_t>(size));
    ReadExact(Stream, data.Memory(), size);
    data.SetPosition(0);
    const TEmbeddedFormat *format = EmbeddedFormatOf(static_cast<const uint8_t *>(data.Memory()), size);
    if (format == nullptr)
        Invalid(Format("圧縮形式 %u のデータは JPEG でも PNG でもありません", h.biCompression));
    return LoadEmbeddedPicture(*format, data);
}

}  // namespace

struct TBitmap::Image {
    std::vector<uint8_t> Info;   // BITMAPINFOHEADER, then the colour table
    TPixels Block;               // holds the rows, from Bits on
    uint8_t *Bits = nullptr;
    uint64_t BitsSize = 0;

    const BITMAPINFOHEADER &Header() const { return *reinterpret_cast<const BITMAPINFOHEADER *>(Info.data()); }
    BITMAPINFOHEADER &Header() { return *reinterpret_cast<BITMAPINFOHEADER *>(Info.data()); }
    int32_t Width() const { return Header().biWidth; }
    int32_t Height() const { return std::abs(Header().biHeight); }
    uint32_t ColorCount() const { return Header().biClrUsed; }
    RGBQUAD *Colors() { return reinterpret_cast<RGBQUAD *>(Info.data() + sizeof(BITMAPINFOHEADER)); }
    uint64_t Stride() const { return DIBRowBytes(static_cast<uint32_t>(Width()), Header().biBitCount); }

    // Row Y counted from the top, whatever order the rows are held in.
    uint8_t *Row(int32_t Y) const
    {
        int32_t memoryRow = Header().biHeight < 0 ? Y : Height() - 1 - Y;
        return Bits + static_cast<uint64_t>(memoryRow) * Stride();
    }

    // Rows is the block to take over, with the rows at RowsAt; none
    // allocates a block of its own.
    static std::shared_ptr<Image> Make(int32_t Width, int32_t Height, uint32_t BitCount,
                                       const std::vector<RGBQUAD> &Colors, TPixels Rows = nullptr,
                                       uint8_t *RowsAt = nullptr)
    {
        uint64_t stride = DIBRowBytes(static_cast<uint32_t>(Width), static_cast<uint16_t>(BitCount));
        uint64_t size = stride * static_cast<uint64_t>(std::abs(static_cast<int64_t>(Height)));
        if (size > MaxPixelBytes)
            Invalid(Format("画像が大きすぎます (%d x %d)", Width, std::abs(Height)));
        auto image = std::make_shared<Image>();
        image->Info.resize(sizeof(BITMAPINFOHEADER) + Colors.size() * sizeof(RGBQUAD));
        BITMAPINFOHEADER &h = image->Header();
        h = BITMAPINFOHEADER{};
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = Width;
        h.biHeight = Height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<uint16_t>(BitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<uint32_t>(size);
        h.biClrUsed = static_cast<uint32_t>(Colors.size());
        std::copy(Colors.begin(), Colors.end(), image->Colors());
        const bool adopted = Rows != nullptr;
        image->Block = adopted ? std::move(Rows) : AllocatePixels(size);
        image->Bits = adopted ? RowsAt : image->Block.get();
        image->BitsSize = size;
        return image;
    }

    // An index past the colour table shows black, as Windows and browsers
    // show it: the table is filled up with black entries when a pixel names
    // one past it, so that every reader of the picture sees it the same.
    // Highest is the highest index the rows hold, when the reader knows it;
    // otherwise they are scanned.
    void CoverIndices(std::optional<uint32_t> Highest = std::nullopt)
    {
        const uint16_t bitCount = Header().biBitCount;
        if (bitCount > 8)
            return;
        const uint32_t full = 1u << bitCount;
        if (ColorCount() >= full ||
            (Highest ? *Highest : HighestIndex(Bits, Stride(), Width(), Height(), bitCount)) < ColorCount())
            return;
        Info.resize(sizeof(BITMAPINFOHEADER) + full * sizeof(RGBQUAD), 0);
        Header().biClrUsed = full;
    }

    std::shared_ptr<Image> Clone() const
    {
        auto copy = std::make_shared<Image>();
        copy->Info = Info;
        copy->Block = AllocatePixels(BitsSize);
        copy->Bits = copy->Block.get();
        std::memcpy(copy->Bits, Bits, static_cast<size_t>(BitsSize));
        copy->BitsSize = BitsSize;
        return copy;
    }
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap()
{
    DeleteObject(palette_);
}

bool TBitmap::GetEmpty()
{
    return image_ == nullptr;
}

int32_t TBitmap::GetWidth()
{
    return image_ ? image_->Width() : width_;
}

int32_t TBitmap::GetHeight()
{
    return image_ ? image_->Height() : height_;
}

HPALETTE TBitmap::GetPalette()
{
    // Made on first use from the colour table; owned until the picture goes.
    if (palette_ == nullptr && image_ && image_->Header().biBitCount <= 8) {
        uint32_t count = image_->ColorCount();
        std::vector<uint8_t> block(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
        auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
        log->palVersion = 0x300;
        log->palNumEntries = static_cast<uint16_t>(count);
        const RGBQUAD *colors = image_->Colors();
        for (uint32_t i = 0; i < count; ++i)
            log->palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
        palette_ = CreatePalette(log);
    }
    return palette_;
}

void TBitmap::DoSetPalette(HPALETTE Value)
{
    if (Value == palette_)
        return;
    DeleteObject(palette_);
    palette_ = Value;
    // The colour table follows the palette, so that drawing shows it.
    if (Value != nullptr && image_ && image_->Header().biBitCount <= 8) {
        uint32_t count = std::min(image_->ColorCount(), GetPaletteEntries(Value, 0, 0, nullptr));
        std::vector<PALETTEENTRY> entries(count);
        GetPaletteEntries(Value, 0, count, entries.data());
        auto colors = image_->Info;
        auto *table = reinterpret_cast<RGBQUAD *>(colors.data() + sizeof(BITMAPINFOHEADER));
        for (uint32_t i = 0; i < count; ++i)
            table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        if (colors != image_->Info) {
            if (image_.use_count() > 1)
                image_ = image_->Clone();
            image_->Info = std::move(colors);
        }
    }
    Changed(this);
}

const BITMAPINFO *TBitmap::BitmapInfo() const
{
    return image_ ? reinterpret_cast<const BITMAPINFO *>(image_->Info.data()) : nullptr;
}

const void *TBitmap::Bits() const
{
    return image_ ? image_->Bits : nullptr;
}

void TBitmap::Draw(TCanvas &Canvas, const TRect &Rect)
{
    if (!image_)
        return;
    StretchDrawDIB(Canvas, Rect, GetPalette(), image_->Width(), image_->Height(), image_->Bits, BitmapInfo());
}

void TBitmap::LoadFromStream(TStream &Stream)
{
    TBmpRead read;
    ReadFileHeader(Stream, read);
    ReadDibHeader(Stream, read);
    MeasurePixelData(read);
    PlacePixelData(read);
    ReadColorTable(Stream, read);

    const THeader &h = read.Header;
    std::shared_ptr<Image> image;
    if (h.Encoding == TEncoding::enEmbedded) {
        Stream.SetPosition(read.Start + static_cast<int64_t>(read.PixelOffset));
        image = ReadEmbeddedPicture(Stream, read)->image_;
        if (image == nullptr)
            Invalid("埋め込まれた画像が空です");
    } else {
        const std::vector<uint8_t> icc = ReadEmbeddedProfile(Stream, read);
        // A BMP image made in memory for a bitmap is taken over, not copied out.
        TPixels rows;
        uint8_t *rowsAt = nullptr;
        if (!read.Encoded && !read.Convert && Stream.InheritsFrom(TBmpImageStream::ClassInfo()))
            rows = static_cast<TBmpImageStream &>(Stream).ReleaseMemory(
                read.Start + static_cast<int64_t>(read.PixelOffset), static_cast<int64_t>(read.FileSize), rowsAt);
        const bool adopted = rows != nullptr;
        image = Image::Make(h.biWidth, h.biHeight, read.HeldBitCount, read.Colors, std::move(rows), rowsAt);
        image->Header().biXPelsPerMeter = h.biXPelsPerMeter;
        image->Header().biYPelsPerMeter = h.biYPelsPerMeter;
        Stream.SetPosition(read.Start + static_cast<int64_t>(read.PixelOffset));

        if (read.Encoded) {
            image->CoverIndices(ReadEncodedPixels(Stream, read, image->Bits, image->Stride()));
        } else {
            if (!read.Convert)
                ReadRows(Stream, read, image->Bits, adopted);
            else
                ReadConvertedRows(Stream, read, image->Bits, image->Stride());
            image->CoverIndices();
        }
        IccToSrgb(icc, read.HeldBitCount, image->Bits, image->Stride(), static_cast<uint32_t>(image->Width()),
                  static_cast<uint32_t>(image->Height()), image->Colors(), image->ColorCount());
    }

    image_ = std::move(image);
    width_ = height_ = 0;
    DeleteObject(palette_);
    palette_ = nullptr;
    Changed(this);
}

void TBitmap::SaveToStream(TStream &Stream)
{
    if (!image_)
        return;
    // A held picture is at most MaxPixelBytes, far inside a BMP file's sizes.
    const TBmpFileHeader file = BmpFileHeader(image_->Info.size(), image_->BitsSize).value();
    Stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    Stream.WriteBuffer(image_->Info.data(), static_cast<int64_t>(image_->Info.size()));
    Stream.WriteBuffer(image_->Bits, static_cast<int64_t>(image_->BitsSize));
}

void TBitmap::Assign(TObject *Source)
{
    if (Source == this)
        return;
    if (Source == nullptr || Source->InheritsFrom(TBitmap::ClassInfo())) {
        auto *bitmap = static_cast<TBitmap *>(Source);
        image_ = bitmap ? bitmap->image_ : nullptr;
        width_ = bitmap ? bitmap->width_ : 0;
        height_ = bitmap ? bitmap->height_ : 0;
        DeleteObject(palette_);
        palette_ = bitmap && bitmap->palette_ ? CopyPalette(bitmap->palette_) : nullptr;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::Resize(int32_t Width, int32_t Height)
{
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == GetWidth() && Height == GetHeight())
        return;
    if (Width == 0 || Height == 0) {
        image_ = nullptr;
        width_ = Width;
        height_ = Height;
        DeleteObject(palette_);
        palette_ = nullptr;
        Changed(this);
        return;
    }
    // A new picture is 24-bit; a resized one keeps its depth, colours and
    // the part of its rows that still fits, top left.
    std::shared_ptr<Image> resized;
    if (!image_) {
        resized = Image::Make(Width, Height, 24, {});
    } else {
        const BITMAPINFOHEADER &old = image_->Header();
        std::vector<RGBQUAD> colors(image_->Colors(), image_->Colors() + old.biClrUsed);
        resized = Image::Make(Width, old.biHeight < 0 ? -Height : Height, old.biBitCount, colors);
        const int32_t rows = std::min(Height, image_->Height());
        const uint64_t bytes = std::min(resized->Stride(), image_->Stride());
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(resized->Row(y), image_->Row(y), static_cast<size_t>(bytes));
    }
    image_ = std::move(resized);
    width_ = height_ = 0;
    Changed(this);
}

void TBitmap::DoSetWidth(int32_t Value)
{
    Resize(Value, GetHeight());
}

void TBitmap::DoSetHeight(int32_t Value)
{
    Resize(GetWidth(), Value);
}
