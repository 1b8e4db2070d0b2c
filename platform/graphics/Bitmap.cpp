#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/graphics/BitField.h"
#include "platform/graphics/BmpImageStream.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/IccToSrgb.h"
#include "platform/graphics/LittleEndian.h"
#include "platform/graphics/PixelMemory.h"
#include "platform/rtl/Text.h"

namespace {

// Pixels past this would not be a picture anyone can look at, and a hostile
// header must not make us try.
constexpr uint64_t MaxPixelBytes = uint64_t{1} << 30;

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

// What a BMP file's headers say, in one shape for every header version: the
// fields of an info header, and what only some versions have.
struct THeader : BITMAPINFOHEADER {
    THeader() : BITMAPINFOHEADER{} {}
    uint32_t Masks[4] = {};   // red, green, blue, alpha
    bool HasAlphaMask = false;
    uint32_t EntrySize = 4;   // a core header's colour table holds RGB triples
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
    uint8_t raw[124];
    ReadExact(Stream, raw, 4);
    H.biSize = Get32(raw);
    switch (H.biSize) {
    case 12:
    case 40:
    case 52:
    case 56:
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
    H.biWidth = static_cast<int32_t>(Get32(raw + 4));
    H.biHeight = static_cast<int32_t>(Get32(raw + 8));
    H.biPlanes = Get16(raw + 12);
    H.biBitCount = Get16(raw + 14);
    H.biCompression = Get32(raw + 16);
    H.biSizeImage = Get32(raw + 20);
    H.biXPelsPerMeter = static_cast<int32_t>(Get32(raw + 24));
    H.biYPelsPerMeter = static_cast<int32_t>(Get32(raw + 28));
    H.biClrUsed = Get32(raw + 32);
    if (H.biCompression == BI_BITFIELDS && H.biSize >= 52) {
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

void CheckFormat(const THeader &H)
{
    if (H.biPlanes != 1)
        Invalid(Format("プレーン数 %u には対応していません", H.biPlanes));
    bool known = false;
    switch (H.biCompression) {
    case BI_RGB:
        known = H.biBitCount == 1 || H.biBitCount == 4 || H.biBitCount == 8 || H.biBitCount == 24 ||
                (H.biSize != 12 && (H.biBitCount == 16 || H.biBitCount == 32));
        break;
    case BI_RLE8: known = H.biBitCount == 8; break;
    case BI_RLE4: known = H.biBitCount == 4; break;
    case BI_BITFIELDS: known = H.biBitCount == 16 || H.biBitCount == 32; break;
    }
    if (!known)
        Invalid(Format("%u ビット/ピクセル、圧縮形式 %u には対応していません", H.biBitCount, H.biCompression));
    if (H.biWidth <= 0 || H.biHeight == 0 || H.biHeight == std::numeric_limits<int32_t>::min())
        Invalid(Format("幅 %d、高さ %d は画像の大きさになりません", H.biWidth, H.biHeight));
    if ((H.biCompression == BI_RLE8 || H.biCompression == BI_RLE4) && H.biHeight < 0)
        Invalid("ランレングス圧縮の画像は上から下へ並べられません");
    if (H.biCompression == BI_BITFIELDS) {
        uint32_t limit = H.biBitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        uint32_t seen = 0;
        for (uint32_t mask : H.Masks) {
            if (!TBitField::FromMask(mask).Contiguous() || (mask & ~limit) != 0 || (mask & seen) != 0)
                Invalid("ビットフィールドのマスクが不正です");
            seen |= mask;
        }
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

void CheckIndices(const uint8_t *Bits, uint64_t Stride, int32_t Width, int32_t Rows, uint32_t BitCount,
                  uint32_t ColorCount)
{
    if (ColorCount >= (1u << BitCount))
        return;
    for (int32_t y = 0; y < Rows; ++y) {
        const uint8_t *row = Bits + static_cast<uint64_t>(y) * Stride;
        for (int32_t x = 0; x < Width; ++x) {
            uint32_t index;
            if (BitCount == 8)
                index = row[x];
            else if (BitCount == 4)
                index = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
            else
                index = (row[x >> 3] >> (7 - (x & 7))) & 1;
            if (index >= ColorCount)
                Invalid(Format("色番号 %u が色テーブル (%u 色) の外にあります", index, ColorCount));
        }
    }
}

// Expands BI_RLE8 / BI_RLE4 data into bottom-up rows of 8 or 4 bits.
void DecodeRle(const uint8_t *Data, size_t Size, uint32_t BitCount, int32_t Width, int32_t Height,
               uint64_t Stride, uint32_t ColorCount, uint8_t *Out)
{
    size_t p = 0;
    int64_t x = 0, y = 0;
    auto put = [&](uint32_t index) {
        if (index >= ColorCount)
            Invalid(Format("色番号 %u が色テーブル (%u 色) の外にあります", index, ColorCount));
        uint8_t *row = Out + static_cast<uint64_t>(y) * Stride;
        if (BitCount == 8)
            row[x] = static_cast<uint8_t>(index);
        else
            row[x >> 1] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
        ++x;
    };
    auto startRun = [&](uint32_t Count) {
        if (y >= Height)
            Invalid("ランレングスデータが画像の外に出ています");
        if (x + Count > Width)
            Invalid("ランレングスデータが行の端を越えています");
    };
    for (;;) {
        if (Size - p < 2) {
            // Some writers end on the last row's end-of-line without the
            // end-of-bitmap code; the picture is complete then.
            if (p == Size && y >= Height)
                return;
            Truncated();
        }
        uint32_t count = Data[p], value = Data[p + 1];
        p += 2;
        if (count > 0) {
            startRun(count);
            for (uint32_t i = 0; i < count; ++i)
                put(BitCount == 8 ? value : (i & 1) ? value & 0x0F : value >> 4);
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            if (++y > Height)
                Invalid("ランレングスデータが画像の外に出ています");
            break;
        case 1:
            return;
        case 2:
            if (Size - p < 2)
                Truncated();
            x += Data[p];
            y += Data[p + 1];
            p += 2;
            if (x > Width || y > Height)
                Invalid("ランレングスデータが画像の外に出ています");
            break;
        default: {
            size_t bytes = BitCount == 8 ? value : (value + 1) / 2;
            if (Size - p < bytes)
                Truncated();
            startRun(value);
            for (uint32_t i = 0; i < value; ++i)
                put(BitCount == 8 ? Data[p + i] : (i & 1) ? Data[p + i / 2] & 0x0F : Data[p + i / 2] >> 4);
            // Absolute runs are padded to a 16-bit boundary.
            p += std::min(Size - p, (bytes + 1) & ~size_t{1});
            break;
        }
        }
    }
}

// A BMP file image as it is read, step by step: each step adds what it
// learnt, and the next goes by it.
struct TBmpRead {
    int64_t Start = 0;          // where the file image begins in the stream
    uint64_t Available = 0;     // its bytes up to the stream's end
    uint32_t OffBits = 0;       // 0: the pixels follow the colour table
    THeader Header;
    uint64_t HeaderEnd = 0;     // past the header and the masks behind it
    std::vector<RGBQUAD> Colors;
    uint64_t PixelOffset = 0;
    uint32_t HeldBitCount = 0;  // what the picture is held as
    bool Convert = false;       // rows widened pixel by pixel
    bool Rle = false;
    uint64_t FileStride = 0;    // of the file's rows, when not run-length encoded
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

// The header in any of its versions, and the masks that follow a 40-byte one.
void ReadDibHeader(TStream &Stream, TBmpRead &R)
{
    THeader &h = R.Header;
    ReadHeader(Stream, h);
    CheckFormat(h);
    R.HeaderEnd = BmpFileHeaderSize + h.biSize;
    if (h.biCompression == BI_BITFIELDS && h.biSize == 40) {
        uint8_t masks[12];
        ReadExact(Stream, masks, sizeof masks);
        for (int i = 0; i < 3; ++i)
            h.Masks[i] = Get32(masks + 4 * i);
        R.HeaderEnd += sizeof masks;
        CheckFormat(h);
    }
}

// The colour table runs up to the pixels; a table shorter than the header
// claims is read as far as it goes.
void ReadColorTable(TStream &Stream, TBmpRead &R)
{
    const THeader &h = R.Header;
    const uint16_t bitCount = h.biBitCount;
    // A core header has no colour count: its table is always full.
    uint64_t declared = DIBTableEntries(bitCount, h.biSize == 12 ? 0 : h.biClrUsed);
    if (R.OffBits == 0) {
        R.PixelOffset = R.HeaderEnd + declared * h.EntrySize;
    } else {
        if (R.OffBits < R.HeaderEnd)
            Invalid(Format("ピクセルデータの位置 %u がヘッダーの中を指しています", R.OffBits));
        R.PixelOffset = R.OffBits;
        declared = std::min<uint64_t>(declared, (R.PixelOffset - R.HeaderEnd) / h.EntrySize);
    }
    if (R.PixelOffset > R.Available)
        Invalid(Format("ピクセルデータの位置 %llu がファイルの外を指しています",
                       static_cast<unsigned long long>(R.PixelOffset)));
    if (bitCount > 8)
        return;
    const uint32_t count = DIBColorCount(bitCount, declared);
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

// The file's own depth, but 16-bit and unusual bit fields widened to 24 bits
// (32 with alpha); and how many bytes the file's pixels take.
void MeasurePixelData(TBmpRead &R)
{
    THeader &h = R.Header;
    R.HeldBitCount = h.biBitCount;
    if (h.biBitCount == 16) {
        R.Convert = true;
        R.HeldBitCount = h.HasAlphaMask && h.Masks[3] != 0 && h.biCompression == BI_BITFIELDS ? 32 : 24;
    } else if (h.biBitCount == 32 && h.biCompression == BI_BITFIELDS && !Standard32(h)) {
        R.Convert = true;
    }
    if (h.biBitCount == 16 && h.biCompression == BI_RGB) {
        h.Masks[0] = 0x7C00;
        h.Masks[1] = 0x03E0;
        h.Masks[2] = 0x001F;
    }

    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    R.FileStride = DIBRowBytes(static_cast<uint32_t>(h.biWidth), h.biBitCount);
    R.FileSize = R.FileStride * static_cast<uint64_t>(height);
    R.Rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
    if (!R.Rle && R.FileSize > MaxPixelBytes)
        Invalid(Format("画像が大きすぎます (%d x %d)", h.biWidth, height));
    if (!R.Rle && R.FileSize > R.Available - R.PixelOffset)
        Truncated();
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

// Run-length data into the rows, which are zero where a run skips.
void ReadRlePixels(TStream &Stream, const TBmpRead &R, uint8_t *Bits, uint64_t Stride, uint32_t ColorCount)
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
    DecodeRle(data.data(), data.size(), h.biBitCount, width, height, Stride, ColorCount, Bits);
}

// Rows held as the file has them: one read straight into the picture, unless
// the picture took the stream's block over and has them already.
void ReadRows(TStream &Stream, const TBmpRead &R, uint8_t *Bits, bool Adopted, uint32_t ColorCount)
{
    const THeader &h = R.Header;
    if (!Adopted)
        ReadExact(Stream, Bits, R.FileSize);
    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biBitCount <= 8)
        CheckIndices(Bits, R.FileStride, h.biWidth, height, h.biBitCount, ColorCount);
    if (h.biBitCount == 32 && h.biCompression == BI_BITFIELDS && h.Masks[3] == 0)
        for (uint64_t i = 3; i < R.FileSize; i += 4)
            Bits[i] = 0;
}

// Rows widened pixel by pixel through their bit fields.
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
        for (int32_t x = 0; x < h.biWidth; ++x, out += heldBytes) {
            const uint8_t *in = row.data() + static_cast<uint64_t>(x) * bytes;
            uint32_t v = bytes == 2 ? Get16(in) : Get32(in);
            out[0] = blue.Extract(v);
            out[1] = green.Extract(v);
            out[2] = red.Extract(v);
            if (heldBytes == 4)
                out[3] = alpha.Extract(v);
        }
    }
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

    // Rows is the block to take over, with the rows from RowsOffset on; none
    // allocates a block of its own.
    static std::shared_ptr<Image> Make(int32_t Width, int32_t Height, uint32_t BitCount,
                                       const std::vector<RGBQUAD> &Colors, TPixels Rows = nullptr,
                                       uint64_t RowsOffset = 0)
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
        image->Bits = image->Block.get() + (adopted ? RowsOffset : 0);
        image->BitsSize = size;
        return image;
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
    ReadColorTable(Stream, read);
    MeasurePixelData(read);
    const std::vector<uint8_t> icc = ReadEmbeddedProfile(Stream, read);

    const THeader &h = read.Header;
    // A BMP image made in memory for a bitmap is taken over, not copied out.
    TPixels rows;
    uint64_t rowsOffset = 0;
    if (!read.Rle && !read.Convert && Stream.InheritsFrom(TBmpImageStream::ClassInfo())) {
        rowsOffset = static_cast<uint64_t>(read.Start) + read.PixelOffset;
        rows = static_cast<TBmpImageStream &>(Stream).ReleaseMemory();
    }
    const bool adopted = rows != nullptr;
    std::shared_ptr<Image> image =
        Image::Make(h.biWidth, h.biHeight, read.HeldBitCount, read.Colors, std::move(rows), rowsOffset);
    image->Header().biXPelsPerMeter = h.biXPelsPerMeter;
    image->Header().biYPelsPerMeter = h.biYPelsPerMeter;
    Stream.SetPosition(read.Start + static_cast<int64_t>(read.PixelOffset));

    if (read.Rle)
        ReadRlePixels(Stream, read, image->Bits, image->Stride(), image->ColorCount());
    else if (!read.Convert)
        ReadRows(Stream, read, image->Bits, adopted, image->ColorCount());
    else
        ReadConvertedRows(Stream, read, image->Bits, image->Stride());
    IccToSrgb(icc, read.HeldBitCount, image->Bits, image->Stride(), static_cast<uint32_t>(image->Width()),
              static_cast<uint32_t>(image->Height()), image->Colors(), image->ColorCount());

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
