#include <gtest/gtest.h>

#include "BmpBuilder.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"

using bmptest::PackRows;
using bmptest::Put16;
using bmptest::Put32;

namespace {

constexpr uint32_t Bg = 0x123456;

// One icon entry: a BITMAPINFOHEADER of twice the height, the XOR rows, the
// AND mask. Values and mask bits are given top row first.
std::vector<uint8_t> Entry(int Width, int Height, int BitCount, const std::vector<uint32_t> &Colors,
                           const std::vector<uint32_t> &Values, const std::vector<uint32_t> &Mask)
{
    std::vector<uint8_t> e;
    Put32(e, 40);
    Put32(e, static_cast<uint32_t>(Width));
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

std::vector<uint8_t> Icon(const std::vector<std::vector<uint8_t>> &Entries)
{
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(Entries.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(Entries.size());
    for (const auto &e : Entries) {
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
        EXPECT_TRUE(icon.Empty());
        return e.Message();
    }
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
    EXPECT_EQ(Render(icon), (std::vector<uint32_t>{0xFF0000, Bg, 0x00FF00, 0xFF0000}));
}

TEST(Icon, PicksTheLargestEntryAndUsesItsOwnAlpha)
{
    TMemoryStream stream;
    bmptest::Fill(stream, Icon({Paletted, Deep}));
    TIcon icon;
    icon.LoadFromStream(stream);
    ASSERT_EQ(icon.Width(), 3);
    EXPECT_EQ(Render(icon), (std::vector<uint32_t>{0x0000FF, Bg, 0x00FF00, 0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF,
                                                   0x0000FF, Bg}));

    // Saving writes the file as it was read.
    TMemoryStream saved;
    icon.SaveToStream(saved);
    EXPECT_EQ(saved.Size(), stream.Size());
    TIcon copy;
    copy.Assign(&icon);
    EXPECT_EQ(Render(copy), Render(icon));
}

TEST(Icon, RaisesForWhatItCannotShow)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png.resize(64, 0);
    auto cut = Icon({Paletted});
    cut.resize(cut.size() - 10);
    auto wrongOffset = Icon({Paletted});
    wrongOffset[18] = 0xFF;
    const struct {
        std::vector<uint8_t> Bytes;
        const char *Reason;
    } cases[] = {
        {{}, "データが途中で終わっています"},
        {{0, 0, 2, 0, 1, 0}, "アイコン ファイルではありません"},
        {{0, 0, 1, 0, 0, 0}, "アイコン ファイルではありません"},
        {{0, 0, 1, 0, 3, 0, 0, 0}, "データが途中で終わっています"},
        {Icon({png}), "表示できるビットマップがありません"},
        {wrongOffset, "表示できるビットマップがありません"},
        {cut, "データが途中で終わっています"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadError(c.Bytes), std::string("アイコン イメージは有効ではありません: ") + c.Reason);
}

}  // namespace
