#include "platform/graphics/Icon.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/Canvas.h"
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

// The XOR image of an entry as a BMP file image, so that the bitmap reader
// checks it like any other.
std::vector<uint8_t> XorImage(const TEntry &E, uint64_t &XorEnd)
{
    const uint32_t headerSize = Get32(E.Data);
    const uint32_t clrUsed = Get32(E.Data + 32);
    uint64_t colors = E.BitCount <= 8 ? (clrUsed != 0 ? clrUsed : 1u << E.BitCount) : clrUsed;
    uint64_t tableEnd = headerSize + colors * 4;
    XorEnd = tableEnd + RowBytes(static_cast<uint64_t>(E.Width), E.BitCount) * static_cast<uint64_t>(E.Height);
    if (tableEnd > E.Size || XorEnd > E.Size)
        Invalid("データが途中で終わっています");
    std::vector<uint8_t> image(14 + XorEnd);
    image[0] = 'B';
    image[1] = 'M';
    Put32(image.data() + 2, static_cast<uint32_t>(image.size()));
    Put32(image.data() + 10, static_cast<uint32_t>(14 + tableEnd));
    std::memcpy(image.data() + 14, E.Data, static_cast<size_t>(XorEnd));
    Put32(image.data() + 14 + 8, static_cast<uint32_t>(E.Height));
    Put32(image.data() + 14 + 20, 0);
    return image;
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
    int64_t available = Stream.Size() - Stream.Position();
    if (available < 6)
        Invalid("データが途中で終わっています");
    if (available > MaxIconFile)
        Invalid("ファイルが大きすぎます");
    std::vector<uint8_t> file(static_cast<size_t>(available));
    if (Stream.Read(file.data(), available) != available)
        Invalid("データが途中で終わっています");
    const uint8_t *p = file.data();
    if (Get16(p) != 0 || Get16(p + 2) != 1 || Get16(p + 4) == 0)
        Invalid("アイコン ファイルではありません");
    const uint32_t count = Get16(p + 4);
    if (6 + uint64_t{16} * count > file.size())
        Invalid("データが途中で終わっています");

    TEntry best;
    bool cut = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *dir = p + 6 + 16 * i;
        uint64_t size = Get32(dir + 8), offset = Get32(dir + 12);
        if (offset > file.size() || size < 40)
            continue;
        if (size > file.size() - offset) {
            cut = true;
            continue;
        }
        const uint8_t *data = p + offset;
        uint32_t headerSize = Get32(data);
        // PNG entries start with their own signature, not a header size.
        if (headerSize < 40 || headerSize > size || Get32(data + 16) != BI_RGB)
            continue;
        auto width = static_cast<int32_t>(Get32(data + 4));
        auto height = static_cast<int32_t>(Get32(data + 8)) / 2;
        uint32_t bitCount = Get16(data + 14);
        if (width <= 0 || height <= 0 || width > 1024 || height > 1024)
            continue;
        int64_t area = int64_t{width} * height, bestArea = int64_t{best.Width} * best.Height;
        if (area > bestArea || (area == bestArea && bitCount > best.BitCount))
            best = TEntry{data, size, width, height, bitCount};
    }
    if (best.Data == nullptr)
        Invalid(cut ? "データが途中で終わっています" : "表示できるビットマップがありません");

    uint64_t xorEnd = 0;
    std::vector<uint8_t> xorImage = XorImage(best, xorEnd);
    TMemoryStream xorStream;
    xorStream.WriteBuffer(xorImage.data(), static_cast<int64_t>(xorImage.size()));
    xorStream.SetPosition(0);
    TBitmap xorBitmap;
    xorBitmap.LoadFromStream(xorStream);

    // The colours as the screen shows them, then alpha: a 32-bit entry's own
    // when it has any, otherwise the AND mask (a set bit is transparent).
    const int32_t w = best.Width, h = best.Height;
    TCanvas colours(w, h, 0);
    const BITMAPINFO *info = xorBitmap.BitmapInfo();
    std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    bool ownAlpha = false;
    if (best.BitCount == 32) {
        const auto *bits = static_cast<const uint8_t *>(xorBitmap.Bits());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *px = bits + (static_cast<uint64_t>(h - 1 - y) * w + x) * 4;
                colours.Pixels()[static_cast<size_t>(y) * w + x] =
                    static_cast<uint32_t>(px[2]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[0];
                alpha[static_cast<size_t>(y) * w + x] = px[3];
                ownAlpha = ownAlpha || px[3] != 0;
            }
    } else {
        StretchDIBits(colours.Handle(), 0, 0, w, h, 0, 0, w, h, xorBitmap.Bits(), info, DIB_RGB_COLORS, SRCCOPY);
    }
    const uint64_t maskStride = RowBytes(static_cast<uint64_t>(w), 1);
    if (!ownAlpha && xorEnd + maskStride * static_cast<uint64_t>(h) <= best.Size) {
        const uint8_t *mask = best.Data + xorEnd;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *row = mask + static_cast<uint64_t>(h - 1 - y) * maskStride;
            for (int32_t x = 0; x < w; ++x)
                alpha[static_cast<size_t>(y) * w + x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
        }
    }

    // Top-down 32-bit rows with the alpha in place.
    const uint32_t pixelBytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
    std::vector<uint8_t> out(14 + 40 + pixelBytes);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out.data() + 2, static_cast<uint32_t>(out.size()));
    Put32(out.data() + 10, 54);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = -h;
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::memcpy(out.data() + 14, &header, sizeof header);
    uint8_t *dst = out.data() + 54;
    for (size_t i = 0; i < alpha.size(); ++i, dst += 4) {
        uint32_t c = colours.Pixels()[i];
        dst[0] = static_cast<uint8_t>(c);
        dst[1] = static_cast<uint8_t>(c >> 8);
        dst[2] = static_cast<uint8_t>(c >> 16);
        dst[3] = alpha[i];
    }
    TMemoryStream outStream;
    outStream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    outStream.SetPosition(0);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(outStream);

    bitmap_ = std::move(bitmap);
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
