#include "platform/graphics/Icon.h"

#include <cstddef>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/LittleEndian.h"
#include "platform/rtl/Text.h"

namespace {

// Far beyond any real icon (256 x 256 x 32 bits is 256 KiB an entry).
constexpr int64_t MaxIconFile = int64_t{64} << 20;

[[noreturn]] void Invalid(const char *Reason)
{
    throw EInvalidGraphic(std::string("アイコン イメージは有効ではありません: ") + Reason);
}

struct TEntry {
    const uint8_t *Data = nullptr;
    uint64_t Size = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t BitCount = 0;
};

std::vector<uint8_t> ReadIconFile(TStream &Stream)
{
    const int64_t available = Stream.Size() - Stream.Position();
    if (available < 6)
        Invalid("データが途中で終わっています");
    if (available > MaxIconFile)
        Invalid("ファイルが大きすぎます");
    std::vector<uint8_t> file(static_cast<size_t>(available));
    if (Stream.Read(file.data(), available) != available)
        Invalid("データが途中で終わっています");
    return file;
}

// The directory's largest entry, the deepest of those alike in size, among
// the bitmap entries that lie wholly inside the file.
TEntry ChooseEntry(const std::vector<uint8_t> &File)
{
    const uint8_t *p = File.data();
    if (Get16(p) != 0 || Get16(p + 2) != 1 || Get16(p + 4) == 0)
        Invalid("アイコン ファイルではありません");
    const uint32_t count = Get16(p + 4);
    if (6 + uint64_t{16} * count > File.size())
        Invalid("データが途中で終わっています");

    TEntry best;
    bool cut = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *dir = p + 6 + 16 * i;
        uint64_t size = Get32(dir + 8), offset = Get32(dir + 12);
        if (offset > File.size() || size < sizeof(BITMAPINFOHEADER))
            continue;
        if (size > File.size() - offset) {
            cut = true;
            continue;
        }
        const uint8_t *data = p + offset;
        uint32_t headerSize = Get32(data);
        // PNG entries start with their own signature, not a header size.
        if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > size ||
            Get32(data + offsetof(BITMAPINFOHEADER, biCompression)) != BI_RGB)
            continue;
        auto width = static_cast<int32_t>(Get32(data + offsetof(BITMAPINFOHEADER, biWidth)));
        // The height counts the XOR image and the AND mask.
        auto height = static_cast<int32_t>(Get32(data + offsetof(BITMAPINFOHEADER, biHeight))) / 2;
        uint32_t bitCount = Get16(data + offsetof(BITMAPINFOHEADER, biBitCount));
        if (width <= 0 || height <= 0 || width > 1024 || height > 1024)
            continue;
        int64_t area = int64_t{width} * height, bestArea = int64_t{best.Width} * best.Height;
        if (area > bestArea || (area == bestArea && bitCount > best.BitCount))
            best = TEntry{data, size, width, height, bitCount};
    }
    if (best.Data == nullptr)
        Invalid(cut ? "データが途中で終わっています" : "表示できるビットマップがありません");
    return best;
}

// A BMP file image of Info and then Pixels, as a stream for a bitmap to read.
void LoadBmpImage(TBitmap &Bitmap, const uint8_t *Info, uint64_t InfoSize, const uint8_t *Pixels,
                  uint64_t PixelSize)
{
    // Both lie inside an icon file, far below a BMP file's limits.
    const TBmpFileHeader file = BmpFileHeader(InfoSize, PixelSize).value();
    TMemoryStream image;
    image.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    image.WriteBuffer(Info, static_cast<int64_t>(InfoSize));
    image.WriteBuffer(Pixels, static_cast<int64_t>(PixelSize));
    image.SetPosition(0);
    Bitmap.LoadFromStream(image);
}

// The XOR image of an entry, read by the bitmap reader so that it is checked
// like any other; XorEnd is where the AND mask begins.
void LoadXorImage(const TEntry &E, TBitmap &Bitmap, uint64_t &XorEnd)
{
    const uint32_t headerSize = Get32(E.Data);
    const uint32_t clrUsed = Get32(E.Data + offsetof(BITMAPINFOHEADER, biClrUsed));
    const auto bitCount = static_cast<uint16_t>(E.BitCount);
    const uint64_t tableEnd = headerSize + uint64_t{DIBTableEntries(bitCount, clrUsed)} * sizeof(RGBQUAD);
    const uint64_t pixelSize = DIBRowBytes(static_cast<uint32_t>(E.Width), bitCount) * static_cast<uint64_t>(E.Height);
    XorEnd = tableEnd + pixelSize;
    if (tableEnd > E.Size || XorEnd > E.Size)
        Invalid("データが途中で終わっています");
    // The header as a bitmap reads it: the XOR image's height alone, and no
    // image size to go by.
    std::vector<uint8_t> info(E.Data, E.Data + tableEnd);
    Put32(info.data() + offsetof(BITMAPINFOHEADER, biHeight), static_cast<uint32_t>(E.Height));
    Put32(info.data() + offsetof(BITMAPINFOHEADER, biSizeImage), 0);
    LoadBmpImage(Bitmap, info.data(), info.size(), E.Data + tableEnd, pixelSize);
}

// The colours as the screen shows them, then alpha: a 32-bit entry's own
// when it has any, otherwise the AND mask (a set bit is transparent).
void EntryPixels(const TEntry &E, TBitmap &Xor, uint64_t XorEnd, TCanvas &Colours, std::vector<uint8_t> &Alpha)
{
    const int32_t w = E.Width, h = E.Height;
    bool ownAlpha = false;
    if (E.BitCount == 32) {
        const auto *bits = static_cast<const uint8_t *>(Xor.Bits());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *px = bits + (static_cast<uint64_t>(h - 1 - y) * w + x) * 4;
                Colours.Pixels()[static_cast<size_t>(y) * w + x] =
                    static_cast<uint32_t>(px[2]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[0];
                Alpha[static_cast<size_t>(y) * w + x] = px[3];
                ownAlpha = ownAlpha || px[3] != 0;
            }
    } else {
        StretchDIBits(Colours.Handle(), 0, 0, w, h, 0, 0, w, h, Xor.Bits(), Xor.BitmapInfo(), DIB_RGB_COLORS,
                      SRCCOPY);
    }
    const uint64_t maskStride = DIBRowBytes(static_cast<uint32_t>(w), 1);
    if (ownAlpha || XorEnd + maskStride * static_cast<uint64_t>(h) > E.Size)
        return;
    const uint8_t *mask = E.Data + XorEnd;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = mask + static_cast<uint64_t>(h - 1 - y) * maskStride;
        for (int32_t x = 0; x < w; ++x)
            Alpha[static_cast<size_t>(y) * w + x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
    }
}

// A 32-bit bitmap of top-down rows with the alpha in place.
std::unique_ptr<TBitmap> AlphaBitmap(int32_t Width, int32_t Height, TCanvas &Colours, const std::vector<uint8_t> &Alpha)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = Width;
    header.biHeight = -Height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::vector<uint8_t> pixels(Alpha.size() * 4);
    uint8_t *dst = pixels.data();
    for (size_t i = 0; i < Alpha.size(); ++i, dst += 4) {
        uint32_t c = Colours.Pixels()[i];
        dst[0] = static_cast<uint8_t>(c);
        dst[1] = static_cast<uint8_t>(c >> 8);
        dst[2] = static_cast<uint8_t>(c >> 16);
        dst[3] = Alpha[i];
    }
    auto bitmap = std::make_unique<TBitmap>();
    LoadBmpImage(*bitmap, reinterpret_cast<const uint8_t *>(&header), sizeof header, pixels.data(), pixels.size());
    return bitmap;
}

}  // namespace

TIcon::TIcon() = default;

TIcon::~TIcon() = default;

bool TIcon::GetEmpty()
{
    return bitmap_ == nullptr;
}

int32_t TIcon::GetWidth()
{
    return bitmap_ ? bitmap_->Width() : 0;
}

int32_t TIcon::GetHeight()
{
    return bitmap_ ? bitmap_->Height() : 0;
}

void TIcon::Draw(TCanvas &Canvas, const TRect &Rect)
{
    if (bitmap_)
        bitmap_->Draw(Canvas, Rect);
}

void TIcon::LoadFromStream(TStream &Stream)
{
    std::vector<uint8_t> file = ReadIconFile(Stream);
    const TEntry entry = ChooseEntry(file);
    TBitmap xorBitmap;
    uint64_t xorEnd = 0;
    LoadXorImage(entry, xorBitmap, xorEnd);
    TCanvas colours(entry.Width, entry.Height, 0);
    std::vector<uint8_t> alpha(static_cast<size_t>(entry.Width) * static_cast<size_t>(entry.Height), 255);
    EntryPixels(entry, xorBitmap, xorEnd, colours, alpha);

    bitmap_ = AlphaBitmap(entry.Width, entry.Height, colours, alpha);
    file_ = std::move(file);
    Changed(this);
}

void TIcon::SaveToStream(TStream &Stream)
{
    Stream.WriteBuffer(file_.data(), static_cast<int64_t>(file_.size()));
}

void TIcon::Assign(TObject *Source)
{
    if (Source == this)
        return;
    if (Source == nullptr) {
        bitmap_.reset();
        file_.clear();
        Changed(this);
        return;
    }
    if (Source->InheritsFrom(TIcon::ClassInfo())) {
        auto *icon = static_cast<TIcon *>(Source);
        std::unique_ptr<TBitmap> bitmap;
        if (icon->bitmap_) {
            bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(icon->bitmap_.get());
        }
        bitmap_ = std::move(bitmap);
        file_ = icon->file_;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}
