/*
 * Builds icon files byte by byte in memory, loads them into TIcon and compares the drawn pixels or
 * the error text with what is expected. Entry and PngEntry make single images, and Icon puts the
 * file head and directory in front of them, so a test describes its file by listing entries.
 * Render draws over a fixed background, and LoadError turns a failed load into its message.
 * Whether a PNG entry can be shown depends on a TEmbeddedReaderRegistration being alive during the
 * load. The last test goes through a file on disk and TPicture instead.
 */
#include <gtest/gtest.h>

#include "BmpBuilder.h"
#include "EmbeddedReader.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Picture.h"

using bmptest::PackRows;
using bmptest::Put16;
using bmptest::Put32;

namespace {

// None of the test images uses this colour, so finding it in a result means the icon left that
// pixel transparent.
constexpr uint32_t Bg = 0x123456;

// One icon entry: a BITMAPINFOHEADER of twice the height, the XOR rows, the
// AND mask. Values and mask bits are given top row first.
std::vector<uint8_t> Entry(int Width, int Height, int BitCount, const std::vector<uint32_t> &Colors,
                           const std::vector<uint32_t> &Values, const std::vector<uint32_t> &Mask)
{
    std::vector<uint8_t> e;
    Put32(e, 40);
    Put32(e, static_cast<uint32_t>(Width));
    // The height counts the XOR rows and the mask rows together, so a 2 by 2 image is stored with
    // height 4.
    Put32(e, static_cast<uint32_t>(2 * Height));
    Put16(e, 1);
    Put16(e, static_cast<uint32_t>(BitCount));
    for (int i = 0; i < 4; ++i)
        Put32(e, 0);
    Put32(e, static_cast<uint32_t>(Colors.size()));
    Put32(e, 0);
    for (uint32_t c : Colors)
        Put32(e, c);
    auto rows = PackRows(Width, Height, BitCount, Values);
    e.insert(e.end(), rows.begin(), rows.end());
    auto mask = PackRows(Width, Height, 1, Mask);
    e.insert(e.end(), mask.begin(), mask.end());
    return e;
}

// A PNG entry as the test's reader takes it: PNG's head, then a top-down
// 32-bit BMP of the pixels (0xAARRGGBB, top row first).
std::vector<uint8_t> PngEntry(int Width, int Height, const std::vector<uint32_t> &Argb)
{
    bmptest::Bmp b;
    b.Width = Width;
    // In a BMP a negative height says that the top row is stored first, so the rows packed below
    // have to be in that order.
    b.Height = -Height;
    b.BitCount = 32;
    b.Pixels = PackRows(Width, Height, 32, Argb, true);
    return bmptest::Embedded(bmptest::PngHead(static_cast<uint32_t>(Width), static_cast<uint32_t>(Height)),
                             b.Build());
}

// Type 1 is an icon file, 2 a cursor file.
std::vector<uint8_t> Icon(const std::vector<std::vector<uint8_t>> &Entries, uint32_t Type = 1)
{
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, Type);
    Put16(out, static_cast<uint32_t>(Entries.size()));
    // Image data starts after the 6-byte head and 16 bytes per directory entry: 22 for one entry,
    // 38 for two.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(Entries.size());
    for (const auto &e : Entries) {
        // Size bytes stay 0 and the depth is 32 for each entry, whatever it holds, so the
        // directory cannot tell a reader which image is larger or deeper.
        for (int i = 0; i < 4; ++i)
            out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<uint32_t>(e.size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(e.size());
    }
    for (const auto &e : Entries)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

std::vector<uint32_t> Render(TIcon &Icon)
{
    TCanvas canvas(Icon.Width(), Icon.Height(), Bg);
    Icon.Draw(canvas, TRect{0, 0, Icon.Width(), Icon.Height()});
    // The pixels are copied out because the canvas ends with this function.
    return std::vector<uint32_t>(canvas.Pixels(), canvas.Pixels() + canvas.Width() * canvas.Height());
}

std::string LoadError(const std::vector<uint8_t> &Bytes)
{
    TMemoryStream stream;
    bmptest::Fill(stream, Bytes);
    TIcon icon;
    try {
        icon.LoadFromStream(stream);
    } catch (const EInvalidGraphic &e) {
        // A failed load must also leave the icon empty, not half filled.
        EXPECT_TRUE(icon.Empty());
        return e.Message();
    }
    // Returned when the load succeeds, so that the caller's comparison fails with a readable text.
    return "no EInvalidGraphic";
}

const auto Paletted = Entry(2, 2, 4, {0xFF0000, 0x00FF00}, {0, 1, 1, 0}, {0, 1, 0, 0});
const auto Deep = Entry(3, 3, 32, {},
                        {0xFF0000FF, 0x00FFFFFF, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF0000FF,
                         0xFF0000FF, 0x000000FF},
                        {0, 0, 0, 0, 0, 0, 0, 0, 0});

TEST(Icon, ShowsABitmapEntryWithItsMaskAsTransparency)
{
    TMemoryStream stream;
    bmptest::Fill(stream, Icon({Paletted}));
    TIcon icon;
    icon.LoadFromStream(stream);
    ASSERT_EQ(icon.Width(), 2);
    ASSERT_EQ(icon.Height(), 2);
    // The second pixel has its mask bit set and shows the background instead of palette colour 1.
    EXPECT_EQ(Render(icon), (std::vector<uint32_t>{0xFF0000, Bg, 0x00FF00, 0xFF0000}));
}

TEST(Icon, PicksTheLargestEntryAndUsesItsOwnAlpha)
{
    TMemoryStream stream;
    bmptest::Fill(stream, Icon({Paletted, Deep}));
    TIcon icon;
    icon.LoadFromStream(stream);
    ASSERT_EQ(icon.Width(), 3);
    // The mask of Deep is all zero, so the two background pixels come from alpha alone: 0x00FFFFFF
    // and 0x000000FF have alpha 0.
    EXPECT_EQ(Render(icon), (std::vector<uint32_t>{0x0000FF, Bg, 0x00FF00, 0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF,
                                                   0x0000FF, Bg}));

    // Saving writes the file as it was read.
    TMemoryStream saved;
    icon.SaveToStream(saved);
    // The file holds two entries, so writing only the displayed one would give a shorter stream.
    EXPECT_EQ(saved.Size(), stream.Size());
    TIcon copy;
    copy.Assign(&icon);
    EXPECT_EQ(Render(copy), Render(icon));
}

TEST(Icon, RaisesForWhatItCannotShow)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Only the signature is there; the zeros after it give no usable PNG head, so the reason is
    // the general one and not that a reader is lacking.
    png.resize(64, 0);
    auto cut = Icon({Paletted});
    cut.resize(cut.size() - 10);
    auto wrongOffset = Icon({Paletted});
    // Byte 18 is the low byte of the first entry's data offset (6 + 12). It turns 22 into 255,
    // past the end of this small file.
    wrongOffset[18] = 0xFF;
    const struct {
        std::vector<uint8_t> Bytes;
        const char *Reason;
    } cases[] = {
        {{}, "データが途中で終わっています"},
        {{0, 0, 3, 0, 1, 0}, "アイコン ファイルではありません"},
        {{0, 0, 1, 0, 0, 0}, "アイコン ファイルではありません"},
        {{0, 0, 1, 0, 3, 0, 0, 0}, "データが途中で終わっています"},
        {Icon({png}), "表示できるビットマップがありません"},
        {wrongOffset, "表示できるビットマップがありません"},
        {cut, "データが途中で終わっています"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadError(c.Bytes), std::string("アイコン イメージは有効ではありません: ") + c.Reason);
}

constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;
// The green pixel has alpha 0, so the background is expected in its place.
const auto Png2 = PngEntry(2, 2, {0xFF000000 | R, 0x00000000 | G, 0xFF000000 | B, 0xFF000000 | W});
const auto Png3 = PngEntry(3, 3, std::vector<uint32_t>(9, 0xFF000000 | G));
const auto Png1 = PngEntry(1, 1, {0xFF000000 | B});
// The head promises 3 by 3 pixels, which outranks Paletted, but the data behind it is no bitmap.
const auto BrokenPng = bmptest::Embedded(bmptest::PngHead(3, 3), {'n', 'o', 't', ' ', 'B', 'M'});
const std::vector<uint32_t> PalettedShown = {0xFF0000, Bg, 0x00FF00, 0xFF0000};
const std::vector<uint32_t> DeepShown = {0x0000FF, Bg, 0x00FF00, 0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF, 0x0000FF, Bg};

// Every entry competes, whichever way it is stored; one that cannot be shown
// leaves the choice to the next.
struct Choice {
    const char *Name;
    std::vector<std::vector<uint8_t>> Entries;
    bool PngReader;
    std::vector<uint32_t> Shown;
};

class IconChoice : public testing::TestWithParam<Choice> {};

TEST_P(IconChoice, ShowsTheBestEntryThatCanBeShown)
{
    const Choice &c = GetParam();
    // Held by pointer so that a case can go without a reader. It lives until the test ends, past
    // the load that needs it.
    std::unique_ptr<bmptest::TEmbeddedReaderRegistration> reader;
    if (c.PngReader)
        reader = std::make_unique<bmptest::TEmbeddedReaderRegistration>();
    TMemoryStream stream;
    bmptest::Fill(stream, Icon(c.Entries));
    TIcon icon;
    icon.LoadFromStream(stream);
    EXPECT_EQ(Render(icon), c.Shown);
    // The displayed bitmap has 32 bits even when the chosen entry is the 4-bit Paletted.
    EXPECT_EQ(icon.Bitmap()->BitmapInfo()->bmiHeader.biBitCount, 32);
}

// Name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Entries, IconChoice,
    testing::Values(Choice{"PngAlone", {Png2}, true, {R, Bg, B, W}},
                    Choice{"LargerPngOverBitmap", {Paletted, Png3}, true, std::vector<uint32_t>(9, G)},
                    Choice{"LargerBitmapOverPng", {Png1, Deep}, true, DeepShown},
                    Choice{"DeeperPngOfTheSameSize", {Paletted, Png2}, true, {R, Bg, B, W}},
                    Choice{"PngWithoutAReader", {Paletted, Png3}, false, PalettedShown},
                    Choice{"PngThatCannotBeRead", {BrokenPng, Paletted}, true, PalettedShown}),
    [](const testing::TestParamInfo<Choice> &I) { return I.param.Name; });

TEST(Icon, APngEntryThatNothingShowsGivesItsReason)
{
    TMemoryStream stream;
    bmptest::Fill(stream, Icon({Png2}));
    TIcon icon;
    try {
        icon.LoadFromStream(stream);
        FAIL() << "loaded";
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), "埋め込まれた PNG 画像を読む画像形式が登録されていません");
    }
    // With a reader registered the failure is the reader's own, and its message replaces the one
    // about a lacking format.
    bmptest::TEmbeddedReaderRegistration reader;
    EXPECT_EQ(LoadError(Icon({BrokenPng})), "ビットマップ イメージは有効ではありません: データが途中で終わっています");
}

TEST(Icon, ACursorFileIsReadAsAnIcon)
{
    const std::string name = "icon_test.cur";
    const std::vector<uint8_t> bytes = Icon({Paletted}, 2);
    {
        // The block closes the file before the picture opens it by name.
        TFileStream file(name, fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    TPicture picture;
    picture.LoadFromFile(name);
    // This has to stop the test on a mismatch, since the cast below relies on the graphic being a
    // TIcon.
    ASSERT_EQ(picture.Graphic()->ClassType(), TIcon::ClassInfo());
    EXPECT_EQ(Render(static_cast<TIcon &>(*picture.Graphic())), PalettedShown);
}

}  // namespace
