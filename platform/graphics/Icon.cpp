#include "platform/graphics/Icon.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/EmbeddedPicture.h"
#include "platform/graphics/LittleEndian.h"
#include "platform/rtl/Text.h"

namespace {

// Far beyond any real icon (256 x 256 x 32 bits is 256 KiB an entry).
constexpr int64_t MaxIconFile = int64_t{64} << 20;

[[noreturn]] void Invalid(const char *Reason)
{
    throw EInvalidGraphic(std::string("アイコン イメージは有効ではありません: ") + Reason);
}

// An entry of the directory: a DIB (header, XOR image, AND mask) or a PNG
// file, as icons made for Vista and later store their large sizes.
struct TEntry {
    const uint8_t *Data = nullptr;
    uint64_t Size = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t BitCount = 0;
    const TEmbeddedFormat *Png = nullptr;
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

uint32_t GetBig32(const uint8_t *P)
{
    return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 |
           static_cast<uint32_t>(P[2]) << 8 | P[3];
}

// Size and depth from the PNG file's IHDR chunk, which comes first.
bool DescribePng(TEntry &E)
{
    constexpr uint64_t IhdrEnd = 8 + 8 + 13;
    if (E.Size < IhdrEnd || std::memcmp(E.Data + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = GetBig32(E.Data + 16), height = GetBig32(E.Data + 20);
    // Samples a pixel by colour type: grey, -, RGB, palette, grey and alpha, -, RGBA.
    static const uint8_t samples[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint8_t colorType = E.Data[25];
    if (width > 1024 || height > 1024 || colorType > 6 || samples[colorType] == 0)
        return false;
    E.Width = static_cast<int32_t>(width);
    E.Height = static_cast<int32_t>(height);
    E.BitCount = uint32_t{E.Data[24]} * samples[colorType];
    return true;
}

bool DescribeBitmap(TEntry &E)
{
    if (E.Size < sizeof(BITMAPINFOHEADER))
        return false;
    const uint32_t headerSize = Get32(E.Data);
    if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > E.Size ||
        Get32(E.Data + offsetof(BITMAPINFOHEADER, biCompression)) != BI_RGB)
        return false;
    E.Width = static_cast<int32_t>(Get32(E.Data + offsetof(BITMAPINFOHEADER, biWidth)));
    // The height counts the XOR image and the AND mask.
    E.Height = static_cast<int32_t>(Get32(E.Data + offsetof(BITMAPINFOHEADER, biHeight))) / 2;
    E.BitCount = Get16(E.Data + offsetof(BITMAPINFOHEADER, biBitCount));
    return true;
}

// The entries that lie wholly inside the file and have a size to show, best
// first: the largest, the deepest of those alike in size. Cut tells whether
// an entry reached past the file's end. Cursor files (type 2) are laid out
// alike, with a hot spot where an icon names its planes and depth.
std::vector<TEntry> RankEntries(const std::vector<uint8_t> &File, bool &Cut)
{
    const uint8_t *p = File.data();
    const uint16_t type = Get16(p + 2);
    if (Get16(p) != 0 || (type != 1 && type != 2) || Get16(p + 4) == 0)
        Invalid("アイコン ファイルではありません");
    const uint32_t count = Get16(p + 4);
    if (6 + uint64_t{16} * count > File.size())
        Invalid("データが途中で終わっています");

    std::vector<TEntry> entries;
    Cut = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *dir = p + 6 + 16 * i;
        TEntry e;
        e.Size = Get32(dir + 8);
        const uint64_t offset = Get32(dir + 12);
        if (offset > File.size())
            continue;
        if (e.Size > File.size() - offset) {
            Cut = true;
            continue;
        }
        e.Data = p + offset;
        // A PNG entry starts with its signature, not a header size.
        e.Png = EmbeddedFormatOf(e.Data, static_cast<size_t>(e.Size));
        if (e.Png != nullptr && std::strcmp(e.Png->Extension, "png") != 0)
            continue;
        if (!(e.Png != nullptr ? DescribePng(e) : DescribeBitmap(e)))
            continue;
        if (e.Width <= 0 || e.Height <= 0 || e.Width > 1024 || e.Height > 1024)
            continue;
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry &A, const TEntry &B) {
        const int64_t a = int64_t{A.Width} * A.Height, b = int64_t{B.Width} * B.Height;
        return a != b ? a > b : A.BitCount > B.BitCount;
    });
    return entries;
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

// The colours as the screen shows them, and a 32-bit picture's own alpha;
// whether that alpha says anything (is not 0 throughout).
bool PicturePixels(TBitmap &Picture, TCanvas &Colours, std::vector<uint8_t> &Alpha)
{
    const BITMAPINFOHEADER &h = Picture.BitmapInfo()->bmiHeader;
    const int32_t w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biBitCount != 32) {
        StretchDIBits(Colours.Handle(), 0, 0, w, rows, 0, 0, w, rows, Picture.Bits(), Picture.BitmapInfo(),
                      DIB_RGB_COLORS, SRCCOPY);
        return false;
    }
    // A bitmap holds 32-bit rows as BI_RGB, 4 bytes a pixel without padding.
    bool ownAlpha = false;
    const auto *bits = static_cast<const uint8_t *>(Picture.Bits());
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *row = bits + static_cast<uint64_t>(h.biHeight < 0 ? y : rows - 1 - y) * w * 4;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t *px = row + static_cast<uint64_t>(x) * 4;
            Colours.Pixels()[static_cast<size_t>(y) * w + x] =
                static_cast<uint32_t>(px[2]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[0];
            Alpha[static_cast<size_t>(y) * w + x] = px[3];
            ownAlpha = ownAlpha || px[3] != 0;
        }
    }
    return ownAlpha;
}

// A bitmap entry's alpha, where its XOR image has none of its own: the AND
// mask (a set bit is transparent), when the entry holds it.
void MaskAlpha(const TEntry &E, uint64_t XorEnd, std::vector<uint8_t> &Alpha)
{
    const int32_t w = E.Width, h = E.Height;
    const uint64_t maskStride = DIBRowBytes(static_cast<uint32_t>(w), 1);
    if (XorEnd + maskStride * static_cast<uint64_t>(h) > E.Size)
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

// The entry as shown: its colours and alpha in a 32-bit bitmap. A PNG entry
// is read by the class the picture-format registry holds for "png".
std::unique_ptr<TBitmap> LoadEntry(const TEntry &E)
{
    std::unique_ptr<TBitmap> picture;
    uint64_t xorEnd = 0;
    if (E.Png != nullptr) {
        TMemoryStream png;
        png.WriteBuffer(E.Data, static_cast<int64_t>(E.Size));
        png.SetPosition(0);
        picture = LoadEmbeddedPicture(*E.Png, png);
        if (picture->Empty() || picture->Width() > 1024 || picture->Height() > 1024)
            Invalid("PNG の画像の大きさが不正です");
    } else {
        picture = std::make_unique<TBitmap>();
        LoadXorImage(E, *picture, xorEnd);
    }
    const int32_t w = picture->Width(), h = picture->Height();
    TCanvas colours(w, h, 0);
    std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    if (!PicturePixels(*picture, colours, alpha) && E.Png == nullptr)
        MaskAlpha(E, xorEnd, alpha);
    return AlphaBitmap(w, h, colours, alpha);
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
    bool cut = false;
    const std::vector<TEntry> entries = RankEntries(file, cut);
    if (entries.empty())
        Invalid(cut ? "データが途中で終わっています" : "表示できるビットマップがありません");
    // The best entry that can be shown: one that cannot (a PNG entry without
    // a PNG reader, a damaged one) leaves the choice to the next. When none
    // can, the best one's error tells why.
    std::exception_ptr firstError;
    for (const TEntry &entry : entries) {
        try {
            bitmap_ = LoadEntry(entry);
        } catch (const EInvalidGraphic &) {
            if (!firstError)
                firstError = std::current_exception();
            continue;
        }
        file_ = std::move(file);
        Changed(this);
        return;
    }
    std::rethrow_exception(firstError);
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
