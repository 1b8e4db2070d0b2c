#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include <lcms2.h>

#include "BmpBuilder.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BmpImageStream.h"
#include "platform/graphics/Canvas.h"
#include "tests/common/NullGraphic.h"

using bmptest::Bmp;
using bmptest::PackRows;

namespace {

constexpr uint32_t Bg = 0x123456;
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000, Gray = 0x808080;
const std::vector<uint32_t> Six = {R, G, B, W, K, Gray};
const std::vector<uint32_t> SixIndices = {0, 1, 2, 3, 4, 5};

std::vector<uint32_t> Render(TGraphic &Graphic, uint32_t Background = Bg)
{
    TCanvas canvas(Graphic.Width(), Graphic.Height(), Background);
    Graphic.Draw(canvas, TRect{0, 0, Graphic.Width(), Graphic.Height()});
    return std::vector<uint32_t>(canvas.Pixels(), canvas.Pixels() + canvas.Width() * canvas.Height());
}

void Load(TBitmap &Bitmap, const std::vector<uint8_t> &Bytes)
{
    TMemoryStream stream;
    bmptest::Fill(stream, Bytes);
    Bitmap.LoadFromStream(stream);
}

uint32_t Pixel555(uint32_t Rgb)
{
    return ((Rgb >> 19) & 31) << 10 | ((Rgb >> 11) & 31) << 5 | ((Rgb >> 3) & 31);
}

uint32_t Pixel565(uint32_t Rgb)
{
    return ((Rgb >> 19) & 31) << 11 | ((Rgb >> 10) & 63) << 5 | ((Rgb >> 3) & 31);
}

std::vector<uint32_t> Map(const std::vector<uint32_t> &Values, const std::function<uint32_t(uint32_t)> &F)
{
    std::vector<uint32_t> out;
    for (uint32_t v : Values)
        out.push_back(F(v));
    return out;
}

struct Variant {
    const char *Name;
    Bmp File;
    std::vector<uint32_t> Expected;   // top row first, as shown over Bg
    uint32_t HeldBitCount;
};

std::vector<Variant> Variants()
{
    std::vector<Variant> v;
    auto add = [&](const char *name, Bmp file, std::vector<uint32_t> expected, uint32_t held) {
        v.push_back(Variant{name, std::move(file), std::move(expected), held});
    };
    const std::vector<uint32_t> mono = {1, 0, 1, 0, 1, 0};
    const std::vector<uint32_t> monoExpected = {W, K, W, K, W, K};
    {
        Bmp b;
        b.HeaderSize = 12;
        b.BitCount = 1;
        b.Colors = {K, W};
        b.Pixels = PackRows(3, 2, 1, mono);
        add("core 1-bit", b, monoExpected, 1);
        b.BitCount = 4;
        b.Colors = Six;   // a short table: the pixels follow the sixth entry
        b.Pixels = PackRows(3, 2, 4, SixIndices);
        add("core 4-bit, short table", b, Six, 4);
        b.BitCount = 8;
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        add("core 8-bit, short table", b, Six, 8);
        b.BitCount = 24;
        b.Colors = {};
        b.Pixels = PackRows(3, 2, 24, Six);
        add("core 24-bit", b, Six, 24);
    }
    {
        Bmp b;
        b.BitCount = 1;
        b.Colors = {K, W};
        b.Pixels = PackRows(3, 2, 1, mono);
        add("info 1-bit", b, monoExpected, 1);
        b.ClrUsed = 4;   // more colours than the depth can index
        b.Colors = {K, W, R, G};
        add("info 1-bit, table larger than the depth", b, monoExpected, 1);
        b.BitCount = 4;
        b.ClrUsed = 6;
        b.Colors = Six;
        b.Pixels = PackRows(3, 2, 4, SixIndices);
        add("info 4-bit", b, Six, 4);
        b.BitCount = 8;
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        add("info 8-bit", b, Six, 8);
        b.Height = -2;
        b.Pixels = PackRows(3, 2, 8, SixIndices, true);
        add("info 8-bit top-down", b, Six, 8);
        b.Height = 2;
        b.ClrUsed = 2;
        b.Colors = {R, G};
        b.Pixels = PackRows(3, 2, 8, {0, 1, 0, 1, 1, 0});
        add("8-bit, short colour table", b, {R, G, R, G, G, R}, 8);
        b.ClrUsed = 0;
        b.Colors = {};
        b.Pixels = PackRows(3, 2, 8, {0, 255, 128, 5, 64, 1});
        add("8-bit, missing colour table", b, {K, W, Gray, 0x050505, 0x404040, 0x010101}, 8);
    }
    {
        Bmp b;
        b.BitCount = 16;
        b.Pixels = PackRows(3, 2, 16, Map(Six, Pixel555));
        add("16-bit 5-5-5", b, {R, G, B, W, K, 0x848484}, 24);
        b.Compression = BI_BITFIELDS;
        b.Masks[0] = 0xF800;
        b.Masks[1] = 0x07E0;
        b.Masks[2] = 0x001F;
        b.Pixels = PackRows(3, 2, 16, Map(Six, Pixel565));
        add("16-bit 5-6-5 bit fields", b, {R, G, B, W, K, 0x848284}, 24);
        b.HeaderSize = 124;
        b.Masks[0] = 0x7C00;
        b.Masks[1] = 0x03E0;
        b.Masks[2] = 0x001F;
        b.Masks[3] = 0x8000;
        // Top row opaque; below: transparent white, opaque black, transparent gray.
        b.Pixels = PackRows(3, 2, 16,
                            {Pixel555(R) | 0x8000, Pixel555(G) | 0x8000, Pixel555(B) | 0x8000, Pixel555(W),
                             0x8000, Pixel555(Gray)});
        add("V5 16-bit 1-5-5-5 with alpha", b, {R, G, B, Bg, K, Bg}, 32);
    }
    {
        Bmp b;
        b.Pixels = PackRows(3, 2, 24, Six);
        add("info 24-bit", b, Six, 24);
        b.Height = -2;
        b.Pixels = PackRows(3, 2, 24, Six, true);
        add("info 24-bit top-down", b, Six, 24);
        b.Height = 2;
        b.HeaderSize = 108;
        b.Pixels = PackRows(3, 2, 24, Six);
        add("V4 24-bit", b, Six, 24);
        b.HeaderSize = 124;
        add("V5 24-bit", b, Six, 24);
    }
    {
        Bmp b;
        b.BitCount = 32;
        b.Pixels = PackRows(3, 2, 32, Six);
        add("32-bit, alpha all 0", b, Six, 32);
        b.Compression = BI_BITFIELDS;
        b.Masks[0] = 0xFF0000;
        b.Masks[1] = 0x00FF00;
        b.Masks[2] = 0x0000FF;
        // With no alpha mask the fourth byte means nothing, whatever it holds.
        b.Pixels = PackRows(3, 2, 32, Map(Six, [](uint32_t c) { return c | 0x7F000000; }));
        add("32-bit bit fields, X8R8G8B8", b, Six, 32);
        b.Masks[0] = 0x0000FF;
        b.Masks[2] = 0xFF0000;
        b.Pixels = PackRows(3, 2, 32, Map(Six, [](uint32_t c) {
                                return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16);
                            }));
        add("32-bit bit fields, X8B8G8R8", b, Six, 32);
        b.HeaderSize = 124;
        b.Masks[0] = 0xFF0000;
        b.Masks[2] = 0x0000FF;
        b.Masks[3] = 0xFF000000;
        b.Pixels = PackRows(3, 2, 32,
                            {R | 0xFF000000, G | 0xFF000000, B | 0xFF000000, W, K | 0xFF000000, Gray | 0x80000000});
        add("V5 32-bit with alpha", b, {R, G, B, Bg, K, 0x495A6B}, 32);
        // The alpha mask begins with the 56-byte header; a 52-byte one ends
        // before it, so its fourth byte means nothing.
        b.HeaderSize = 56;
        add("V3 32-bit with alpha", b, {R, G, B, Bg, K, 0x495A6B}, 32);
        b.HeaderSize = 52;
        add("V2 32-bit, no alpha mask", b, {R, G, B, W, K, Gray}, 32);
    }
    {
        Bmp b;
        b.BitCount = 8;
        b.Compression = BI_RLE8;
        b.Colors = Six;
        // Bottom row in absolute mode, top row in runs.
        b.Pixels = {0, 3, 3, 4, 5, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 0, 0, 1};
        add("RLE8", b, Six, 8);
        b.Pixels.resize(b.Pixels.size() + 5000, 0xEE);
        add("RLE8 followed by junk", b, Six, 8);
        b.Pixels = {1, 3, 0, 2, 1, 0, 1, 5, 0, 0, 3, 1, 0, 0};
        add("RLE8, delta, no end-of-bitmap", b, {G, G, G, W, R, Gray}, 8);
        b.BitCount = 4;
        b.Compression = BI_RLE4;
        b.Pixels = {0, 3, 0x34, 0x50, 0, 0, 2, 0x01, 1, 0x22, 0, 0, 0, 1};
        add("RLE4", b, Six, 4);
    }
    return v;
}

void PrintTo(const Variant &V, std::ostream *Out)
{
    *Out << V.Name;
}

class BitmapVariant : public testing::TestWithParam<Variant> {};

TEST_P(BitmapVariant, DecodesToTheExactPixels)
{
    const Variant &v = GetParam();
    TBitmap bitmap;
    Load(bitmap, v.File.Build());
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_EQ(Render(bitmap), v.Expected);
    EXPECT_EQ(bitmap.BitmapInfo()->bmiHeader.biBitCount, v.HeldBitCount);
}

TEST_P(BitmapVariant, SurvivesASaveAndReload)
{
    const Variant &v = GetParam();
    TBitmap bitmap;
    Load(bitmap, v.File.Build());
    TMemoryStream saved;
    bitmap.SaveToStream(saved);
    saved.SetPosition(0);
    TBitmap reloaded;
    reloaded.LoadFromStream(saved);
    EXPECT_EQ(Render(reloaded), v.Expected);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, BitmapVariant, testing::ValuesIn(Variants()),
                         [](const testing::TestParamInfo<Variant> &Info) {
                             std::string name;
                             for (const char *c = Info.param.Name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(Bitmap, Keeps24BitRowsAsTheyAreInTheFile)
{
    Bmp b;
    b.Width = 5;
    b.Height = 3;
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 15; ++i)
        values.push_back(i * 0x010203);
    b.Pixels = PackRows(5, 3, 24, values);
    TBitmap bitmap;
    Load(bitmap, b.Build());
    const BITMAPINFOHEADER &h = bitmap.BitmapInfo()->bmiHeader;
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biSizeImage, b.Pixels.size());
    EXPECT_EQ(0, std::memcmp(bitmap.Bits(), b.Pixels.data(), b.Pixels.size()));

    TMemoryStream saved;
    bitmap.SaveToStream(saved);
    EXPECT_EQ(saved.Size(), 14 + 40 + 48);
}

TEST(Bitmap, ReadsFromTheStreamsCurrentPosition)
{
    Bmp b;
    b.Pixels = PackRows(3, 2, 24, Six);
    std::vector<uint8_t> bytes(7, 0xEE);
    auto image = b.Build();
    bytes.insert(bytes.end(), image.begin(), image.end());
    TMemoryStream stream;
    bmptest::Fill(stream, bytes);
    stream.SetPosition(7);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(Render(bitmap), Six);
}

// A BMP image made in memory for a bitmap hands over its block; every other
// kind of picture is still read out of it.
struct InMemoryImage {
    const char *Name;
    int BitCount;
    std::vector<uint32_t> Colors;
    std::vector<uint32_t> Values;
    bool TakenOver;
};

class BitmapFromImageStream : public testing::TestWithParam<InMemoryImage> {};

TEST_P(BitmapFromImageStream, TakesTheRowsOverOnlyWhenTheyNeedNoChange)
{
    const InMemoryImage &c = GetParam();
    Bmp b;
    b.BitCount = static_cast<uint32_t>(c.BitCount);
    b.Colors = c.Colors;
    b.Pixels = PackRows(3, 2, c.BitCount, c.Values);
    const std::vector<uint8_t> image = b.Build();
    // Behind a few bytes, so the rows start at an offset inside the block.
    TBmpImageStream stream(7 + static_cast<int64_t>(image.size()));
    stream.WriteBuffer("\xEE\xEE\xEE\xEE\xEE\xEE\xEE", 7);
    stream.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
    stream.SetPosition(7);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    TMemoryStream plain;
    bmptest::Fill(plain, image);
    TBitmap reference;
    reference.LoadFromStream(plain);
    EXPECT_EQ(Render(bitmap), Render(reference));
    EXPECT_EQ(stream.Size() == 0, c.TakenOver);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BitmapFromImageStream,
                         testing::Values(InMemoryImage{"Rgb24", 24, {}, Six, true},
                                         InMemoryImage{"Indexed8", 8, Six, SixIndices, true},
                                         InMemoryImage{"Rgb16", 16, {}, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 0x4210},
                                                       false}),
                         [](const testing::TestParamInfo<InMemoryImage> &I) { return I.param.Name; });

TEST(Bitmap, AnImageInMemoryWithAnIndexPastItsTableStillFails)
{
    Bmp b;
    b.BitCount = 8;
    b.Colors = {R, G};
    b.Pixels = PackRows(3, 2, 8, SixIndices);
    const std::vector<uint8_t> image = b.Build();
    TBmpImageStream stream(static_cast<int64_t>(image.size()));
    stream.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
    stream.SetPosition(0);
    TBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
    EXPECT_TRUE(bitmap.Empty());
}

struct Malformed {
    const char *Name;
    std::vector<uint8_t> Bytes;
    std::string Reason;
};

Bmp Valid24()
{
    Bmp b;
    b.Pixels = PackRows(3, 2, 24, Six);
    return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> Bytes, size_t Size)
{
    Bytes.resize(Size);
    return Bytes;
}

std::vector<Malformed> MalformedCases()
{
    const std::string truncated = "データが途中で終わっています";
    std::vector<Malformed> m;
    auto add = [&](const char *name, std::vector<uint8_t> bytes, std::string reason) {
        m.push_back(Malformed{name, std::move(bytes), std::move(reason)});
    };
    auto with = [](const std::function<void(Bmp &)> &Change) {
        Bmp b = Valid24();
        Change(b);
        return b.Build();
    };
    const auto valid = Valid24().Build();
    add("empty", {}, truncated);
    auto notBm = valid;
    notBm[0] = 'M';
    notBm[1] = 'B';
    add("not BM", notBm, "BM で始まっていません");
    add("file header cut", Cut(valid, 10), truncated);
    add("header size cut", Cut(valid, 16), truncated);
    add("info header cut", Cut(valid, 14 + 30), truncated);
    add("pixels cut by one byte", Cut(valid, valid.size() - 1), truncated);
    add("pixels missing", Cut(valid, 54), truncated);
    add("OS/2 2.x header", with([](Bmp &b) { b.HeaderSize = 64; }), "ヘッダーの大きさ 64 には対応していません");
    add("header size 0", with([](Bmp &b) { b.HeaderSize = 0; }), "ヘッダーの大きさ 0 には対応していません");
    add("two planes", with([](Bmp &b) { b.Planes = 2; }), "プレーン数 2 には対応していません");
    add("2 bits per pixel", with([](Bmp &b) { b.BitCount = 2; }),
        "2 ビット/ピクセル、圧縮形式 0 には対応していません");
    add("0 bits per pixel (JPEG inside)", with([](Bmp &b) {
            b.BitCount = 0;
            b.Compression = 4;
        }),
        "0 ビット/ピクセル、圧縮形式 4 には対応していません");
    add("24-bit bit fields", with([](Bmp &b) { b.Compression = BI_BITFIELDS; }),
        "24 ビット/ピクセル、圧縮形式 3 には対応していません");
    add("RLE8 at 4 bits", with([](Bmp &b) {
            b.BitCount = 4;
            b.Compression = BI_RLE8;
        }),
        "4 ビット/ピクセル、圧縮形式 1 には対応していません");
    add("core header at 16 bits", with([](Bmp &b) {
            b.HeaderSize = 12;
            b.BitCount = 16;
        }),
        "16 ビット/ピクセル、圧縮形式 0 には対応していません");
    add("width 0", with([](Bmp &b) { b.Width = 0; }), "幅 0、高さ 2 は画像の大きさになりません");
    add("height 0", with([](Bmp &b) { b.Height = 0; }), "幅 3、高さ 0 は画像の大きさになりません");
    add("negative width", with([](Bmp &b) { b.Width = -3; }), "幅 -3、高さ 2 は画像の大きさになりません");
    add("most negative height", with([](Bmp &b) { b.Height = INT_MIN; }),
        "幅 3、高さ -2147483648 は画像の大きさになりません");
    add("core header width 0", with([](Bmp &b) {
            b.HeaderSize = 12;
            b.Width = 0;
        }),
        "幅 0、高さ 2 は画像の大きさになりません");
    add("size overflows 64 bits of arithmetic", with([](Bmp &b) {
            b.Width = INT_MAX;
            b.Height = INT_MAX;
            b.BitCount = 32;
        }),
        "画像が大きすぎます (2147483647 x 2147483647)");
    add("pixels past 1 GiB", with([](Bmp &b) {
            b.Width = 20000;
            b.Height = -20000;
        }),
        "画像が大きすぎます (20000 x 20000)");
    add("large picture, few bytes", with([](Bmp &b) {
            b.Width = 4000;
            b.Height = 4000;
        }),
        truncated);
    add("offset past the end", with([](Bmp &b) { b.OffBits = 79; }),
        "ピクセルデータの位置 79 がファイルの外を指しています");
    add("offset leaving too few pixels", with([](Bmp &b) { b.OffBits = 55; }), truncated);
    add("offset far past the end", with([](Bmp &b) { b.OffBits = 0xFFFFFFF0; }),
        "ピクセルデータの位置 4294967280 がファイルの外を指しています");
    add("offset inside the header", with([](Bmp &b) { b.OffBits = 20; }),
        "ピクセルデータの位置 20 がヘッダーの中を指しています");
    add("colour index past the table", with([](Bmp &b) {
            b.BitCount = 8;
            b.ClrUsed = 2;
            b.Colors = {R, G};
            b.Pixels = PackRows(3, 2, 8, {0, 1, 2, 0, 0, 0});
        }),
        "色番号 2 が色テーブル (2 色) の外にあります");
    add("4-bit index past a short table", with([](Bmp &b) {
            b.BitCount = 4;
            b.ClrUsed = 3;
            b.Colors = {R, G, B};
            b.Pixels = PackRows(3, 2, 4, {0, 1, 2, 15, 0, 0});
        }),
        "色番号 15 が色テーブル (3 色) の外にあります");
    add("overlapping bit fields", with([](Bmp &b) {
            b.BitCount = 16;
            b.Compression = BI_BITFIELDS;
            b.Masks[0] = 0xF800;
            b.Masks[1] = 0x0FE0;
            b.Masks[2] = 0x001F;
            b.Pixels = PackRows(3, 2, 16, {0, 0, 0, 0, 0, 0});
        }),
        "ビットフィールドのマスクが不正です");
    add("scattered bit field", with([](Bmp &b) {
            b.BitCount = 32;
            b.Compression = BI_BITFIELDS;
            b.Masks[0] = 0x00FF00FF;
            b.Masks[1] = 0x0000FF00;
            b.Pixels = PackRows(3, 2, 32, {0, 0, 0, 0, 0, 0});
        }),
        "ビットフィールドのマスクが不正です");
    add("16-bit mask past 16 bits", with([](Bmp &b) {
            b.BitCount = 16;
            b.Compression = BI_BITFIELDS;
            b.Masks[0] = 0x1F0000;
            b.Pixels = PackRows(3, 2, 16, {0, 0, 0, 0, 0, 0});
        }),
        "ビットフィールドのマスクが不正です");
    add("bit fields cut", Cut(with([](Bmp &b) {
            b.BitCount = 16;
            b.Compression = BI_BITFIELDS;
            b.Pixels = {};
        }), 14 + 40 + 6),
        truncated);

    auto rle8 = [&](std::vector<uint8_t> data) {
        return with([&](Bmp &b) {
            b.BitCount = 8;
            b.Compression = BI_RLE8;
            b.Colors = Six;
            b.Pixels = data;
        });
    };
    auto rle4 = [&](std::vector<uint8_t> data) {
        return with([&](Bmp &b) {
            b.BitCount = 4;
            b.Compression = BI_RLE4;
            b.Colors = Six;
            b.Pixels = data;
        });
    };
    const std::string pastRow = "ランレングスデータが行の端を越えています";
    const std::string pastPicture = "ランレングスデータが画像の外に出ています";
    add("RLE8 run past the row", rle8({4, 1, 0, 1}), pastRow);
    add("RLE8 run past the row after pixels", rle8({2, 1, 2, 1, 0, 1}), pastRow);
    add("RLE8 absolute run past the row", rle8({0, 4, 1, 1, 1, 1, 0, 1}), pastRow);
    add("RLE4 run past the row", rle4({4, 0x11, 0, 1}), pastRow);
    add("RLE4 absolute run past the row", rle4({0, 5, 0x11, 0x11, 0x10, 0, 0, 1}), pastRow);
    add("RLE8 rows past the picture", rle8({3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 1}), pastPicture);
    add("RLE8 end of line past the picture", rle8({0, 0, 0, 0, 0, 0, 0, 1}), pastPicture);
    add("RLE8 delta past the row", rle8({0, 2, 4, 0, 0, 1}), pastPicture);
    add("RLE8 delta past the picture", rle8({0, 2, 0, 3, 0, 1}), pastPicture);
    add("RLE8 delta to the top, then a run", rle8({0, 2, 0, 2, 1, 1, 0, 1}), pastPicture);
    add("RLE8 index past the table", rle8({1, 6, 0, 1}), "色番号 6 が色テーブル (6 色) の外にあります");
    add("RLE4 index past the table", rle4({1, 0x70, 0, 1}), "色番号 7 が色テーブル (6 色) の外にあります");
    add("RLE8 absolute index past the table", rle8({0, 3, 1, 2, 9, 0, 0, 1}),
        "色番号 9 が色テーブル (6 色) の外にあります");
    add("RLE8 ends inside a code", rle8({3, 1, 0}), truncated);
    add("RLE8 ends before the picture is done", rle8({3, 1, 0, 0}), truncated);
    add("RLE8 absolute run cut", rle8({0, 3, 1, 2}), truncated);
    add("RLE8 delta cut", rle8({0, 2, 1}), truncated);
    add("RLE8 top-down", with([](Bmp &b) {
            b.BitCount = 8;
            b.Compression = BI_RLE8;
            b.Height = -2;
            b.Colors = Six;
            b.Pixels = {0, 1};
        }),
        "ランレングス圧縮の画像は上から下へ並べられません");
    return m;
}

void PrintTo(const Malformed &M, std::ostream *Out)
{
    *Out << M.Name;
}

class BitmapMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(BitmapMalformed, RaisesInvalidGraphicAndKeepsThePicture)
{
    const Malformed &c = GetParam();
    TBitmap bitmap;
    Load(bitmap, Valid24().Build());
    int changes = 0;
    bitmap.OnChange = [&](TObject *) { ++changes; };
    try {
        Load(bitmap, c.Bytes);
        FAIL() << "no exception";
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), "ビットマップ イメージは有効ではありません: " + c.Reason);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Render(bitmap), Six);
}

INSTANTIATE_TEST_SUITE_P(AllCases, BitmapMalformed, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<Malformed> &Info) {
                             std::string name;
                             for (const char *c = Info.param.Name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(Bitmap, LoadFromFileReadsTheFileAndReportsAMissingOne)
{
    const std::string name = "bitmap_test_load.bmp";
    {
        TFileStream file(name, fmCreate);
        auto bytes = Valid24().Build();
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    TBitmap bitmap;
    bitmap.LoadFromFile(name);
    EXPECT_EQ(Render(bitmap), Six);
    EXPECT_THROW(bitmap.LoadFromFile("bitmap_test_missing.bmp"), EFOpenError);
    EXPECT_EQ(Render(bitmap), Six);
}

TEST(Bitmap, SaveToFileWritesABmpFile)
{
    const std::string name = "bitmap_test_save.bmp";
    TBitmap bitmap;
    Load(bitmap, Valid24().Build());
    bitmap.SaveToFile(name);
    TBitmap reloaded;
    reloaded.LoadFromFile(name);
    EXPECT_EQ(Render(reloaded), Six);
}

TEST(Bitmap, PaletteIsMadeFromTheColourTableAndFreedWithThePicture)
{
    const int live = LivePaletteCount();
    {
        Bmp b;
        b.BitCount = 8;
        b.ClrUsed = 6;
        b.Colors = Six;
        b.Pixels = PackRows(3, 2, 8, SixIndices);
        TBitmap bitmap;
        Load(bitmap, b.Build());
        HPALETTE palette = bitmap.Palette();
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(bitmap.Palette(), palette);
        EXPECT_EQ(LivePaletteCount(), live + 1);
        PALETTEENTRY entries[6];
        ASSERT_EQ(GetPaletteEntries(palette, 0, 6, entries), 6u);
        EXPECT_EQ(entries[5].peRed, 0x80);
        EXPECT_EQ(entries[0].peRed, 0xFF);
        EXPECT_EQ(entries[0].peBlue, 0);

        // A new load drops the old picture's palette.
        Load(bitmap, b.Build());
        EXPECT_EQ(LivePaletteCount(), live);
        bitmap.Palette();
        Load(bitmap, Valid24().Build());
        EXPECT_EQ(LivePaletteCount(), live);
        EXPECT_EQ(bitmap.Palette(), nullptr);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Bitmap, PaletteSetterTakesOwnershipAndRecoloursTheTable)
{
    const int live = LivePaletteCount();
    {
        Bmp b;
        b.BitCount = 4;
        b.ClrUsed = 6;
        b.Colors = Six;
        b.Pixels = PackRows(3, 2, 4, SixIndices);
        TBitmap bitmap;
        Load(bitmap, b.Build());
        TBitmap shared;
        shared.Assign(&bitmap);

        std::vector<uint8_t> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
        auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
        log->palVersion = 0x300;
        log->palNumEntries = 2;
        log->palPalEntry[0] = PALETTEENTRY{0x11, 0x22, 0x33, 0};
        log->palPalEntry[1] = PALETTEENTRY{0x44, 0x55, 0x66, 0};
        HPALETTE first = CreatePalette(log);
        HPALETTE second = CopyPalette(first);
        EXPECT_EQ(LivePaletteCount(), live + 2);
        bitmap.SetPalette(first);
        bitmap.SetPalette(second);   // frees the first
        EXPECT_EQ(LivePaletteCount(), live + 1);
        EXPECT_EQ(bitmap.Palette(), second);
        EXPECT_EQ(Render(bitmap), (std::vector<uint32_t>{0x112233, 0x445566, B, W, K, Gray}));
        // The bitmap it shared its picture with keeps its colours.
        EXPECT_EQ(Render(shared), Six);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Bitmap, AssignSharesThePictureAndCopiesThePalette)
{
    const int live = LivePaletteCount();
    {
        TBitmap source;
        Load(source, Valid24().Build());
        TBitmap target;
        int changes = 0;
        target.OnChange = [&](TObject *) { ++changes; };
        target.Assign(&source);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(Render(target), Six);
        // The source may load another picture; the target keeps its own.
        Bmp other;
        other.Width = 1;
        other.Height = 1;
        other.Pixels = PackRows(1, 1, 24, {R});
        Load(source, other.Build());
        EXPECT_EQ(Render(target), Six);

        HPALETTE palette = CopyPalette(nullptr);
        EXPECT_EQ(palette, nullptr);
        target.Assign(nullptr);
        EXPECT_TRUE(target.Empty());
        EXPECT_EQ(target.Width(), 0);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Bitmap, AssignRefusesOtherGraphics)
{
    class TOther : public TNullGraphic {
        LUMORA_CLASS(TOther, TNullGraphic)
    } other;
    TBitmap bitmap;
    try {
        bitmap.Assign(&other);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "TOther を TBitmap に代入できません");
    }
}

TEST(Bitmap, WidthAndHeightResizeKeepingTheTopLeft)
{
    TBitmap bitmap;
    bitmap.SetWidth(4);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 4);
    bitmap.SetHeight(2);
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_EQ(Render(bitmap), std::vector<uint32_t>(8, K));

    Load(bitmap, Valid24().Build());
    bitmap.SetWidth(2);
    EXPECT_EQ(Render(bitmap), (std::vector<uint32_t>{R, G, W, K}));
    bitmap.SetHeight(3);
    EXPECT_EQ(Render(bitmap), (std::vector<uint32_t>{R, G, W, K, K, K}));
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap, EmptyBitmapDrawsAndSavesNothing)
{
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.BitmapInfo(), nullptr);
    TCanvas canvas(2, 2, Bg);
    bitmap.Draw(canvas, TRect{0, 0, 2, 2});
    EXPECT_EQ(canvas.Pixel(1, 1), Bg);
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(Bitmap, IsCreatedThroughItsClass)
{
    std::unique_ptr<TGraphic> graphic = CreateGraphic(TBitmap::ClassInfo());
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->ClassType(), TBitmap::ClassInfo());
    EXPECT_EQ(TBitmap::ClassInfo()->Parent, TGraphic::ClassInfo());
    EXPECT_TRUE(graphic->InheritsFrom(TGraphic::ClassInfo()));
    EXPECT_EQ(CreateGraphic(TGraphic::ClassInfo()), nullptr);
}

}  // namespace

namespace {

// A wide-gamut matrix profile, as Adobe RGB or Display P3 are built.
std::vector<uint8_t> WideProfile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// 0x00RRGGBB colours as lcms2 itself brings them from the profile to sRGB.
std::vector<uint32_t> ReferenceSrgb(const std::vector<uint8_t> &Profile, const std::vector<uint32_t> &Colors)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint32_t> out;
    for (uint32_t c : Colors) {
        const uint8_t in[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        uint8_t rgb[3];
        cmsDoTransform(t, in, rgb, 1);
        out.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    return out;
}

// A version 5 file with its colour space field and profile set, the profile
// behind the pixels as Windows writes it.
std::vector<uint8_t> WithProfile(std::vector<uint8_t> File, const std::vector<uint8_t> &Profile, uint32_t CSType,
                                 uint32_t Shift = 0)
{
    auto put32 = [&](size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i)
            File[At + size_t(i)] = uint8_t(V >> (8 * i));
    };
    put32(14 + 56, CSType);
    put32(14 + 112, uint32_t(File.size() - 14) + Shift);
    put32(14 + 116, uint32_t(Profile.size()));
    File.insert(File.end(), Profile.begin(), Profile.end());
    return File;
}

constexpr uint32_t Embedded = 0x4D424544, Linked = 0x4C494E4B;
const std::vector<uint32_t> Muted = {0xC81E0A, 0x20A040, 0x3050B0, 0xF0F0F0, 0x101010, 0x808080};

TEST(Bitmap, ConvertsAnEmbeddedProfileToSrgb)
{
    const std::vector<uint8_t> icc = WideProfile();
    const std::vector<uint32_t> converted = ReferenceSrgb(icc, Muted);
    ASSERT_NE(converted, Muted);
    Bmp b24;
    b24.HeaderSize = 124;
    b24.Pixels = PackRows(3, 2, 24, Muted);
    Bmp b32 = b24;
    b32.BitCount = 32;
    b32.Compression = BI_BITFIELDS;
    b32.Masks[0] = 0xFF0000;
    b32.Masks[1] = 0x00FF00;
    b32.Masks[2] = 0x0000FF;
    b32.Masks[3] = 0xFF000000;
    b32.Pixels = PackRows(3, 2, 32, Map(Muted, [](uint32_t c) { return c | 0xFF000000; }));
    Bmp b8 = b24;
    b8.BitCount = 8;
    b8.Colors = Muted;
    b8.Pixels = PackRows(3, 2, 8, SixIndices);
    struct {
        const char *Name;
        std::vector<uint8_t> File;
        std::vector<uint32_t> Expected;
    } cases[] = {
        {"24-bit", WithProfile(b24.Build(), icc, Embedded), converted},
        {"32-bit with alpha", WithProfile(b32.Build(), icc, Embedded), converted},
        {"8-bit, the colour table", WithProfile(b8.Build(), icc, Embedded), converted},
        {"no profile", b24.Build(), Muted},
        {"a linked profile, never opened", WithProfile(b24.Build(), icc, Linked), Muted},
        {"a profile past the end of the file", WithProfile(b24.Build(), icc, Embedded, 100), Muted},
        {"a profile that is not ICC", WithProfile(b24.Build(), std::vector<uint8_t>(200, 9), Embedded), Muted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        Load(bitmap, c.File);
        EXPECT_EQ(Render(bitmap), c.Expected);
    }
}

}
