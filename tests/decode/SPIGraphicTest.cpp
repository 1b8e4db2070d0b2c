/*
 * Checks TSPIGraphic, which holds the header and pixel blocks a Susie plug-in hands out and can
 * draw them, save them as a BMP file or convert them to another graphic class. Tests load a script
 * through plug-in A and compare the result with bytes computed by the same scripting helpers.
 * Converting moves the picture out and leaves the graphic empty, so tests save or draw first.
 * Other groups cover who owns the pixel block after a conversion, which notifications a load
 * sends, and blocks whose header promises more than they hold.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include "ScriptedPlugins.h"
#include "decode/SPIGraphic.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelRelease.h"
#include "tests/common/LocalBlocks.h"

namespace {

const std::string CouldNotDecode = "Susie Plugins could not decode";

// Reads four bytes with the lowest first, so 4E 00 00 00 gives 78. The caller must make sure that
// At + 3 lies within the string.
uint32_t Le32(const std::string &S, size_t At)
{
    uint32_t v = 0;
    // The cast to uint8_t keeps a byte of 80 hex or more from being sign-extended over the bytes
    // already gathered.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(S[At + static_cast<size_t>(i)]);
    return v;
}

std::string Saved(TSPIGraphic &Graphic)
{
    TMemoryStream stream;
    Graphic.SaveToStream(stream);
    // The length is passed explicitly because BMP data contains zero bytes, and the copy is made
    // before the stream goes.
    return std::string(static_cast<const char *>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

class SPIGraphicTest : public ScriptedTest {
protected:
    void SetUp() override
    {
        ScriptedTest::SetUp();
        AddPlugin("A");
    }
    // Loads a scripted picture from a file named pic.sct.
    void Load(TSPIGraphic &Graphic, const std::string &Keys)
    {
        Graphic.LoadFromFile(WriteFile("pic.sct", Script(Keys)));
    }
};

struct MetricsCase {
    std::string Keys;
    int32_t Width, Height;
    // FileSize is the whole saved file; OffBits is where its pixels start, after the file header,
    // info header and colours.
    uint32_t Colors, FileSize, OffBits;
    bool FourBit;
};

class MetricsTest : public SPIGraphicTest, public ::testing::WithParamInterface<MetricsCase> {};

TEST_P(MetricsTest, CountsTheBlocks)
{
    const MetricsCase &c = GetParam();
    TSPIGraphic graphic;
    Load(graphic, c.Keys);
    EXPECT_FALSE(graphic.GetEmpty());
    EXPECT_EQ(graphic.GetWidth(), c.Width);
    EXPECT_EQ(graphic.GetHeight(), c.Height);
    EXPECT_EQ(graphic.IsFourBit(), c.FourBit);
    // Colours are counted through the palette, which therefore has to exist even for a picture
    // with none.
    ASSERT_NE(graphic.GetPalette(), nullptr) << "a palette is made, without entries too";
    EXPECT_EQ(GetPaletteEntries(graphic.GetPalette(), 0, 0, nullptr), c.Colors);
    const std::string bmp = Saved(graphic);
    EXPECT_EQ(bmp.size(), c.FileSize);
    // In a BMP file the total size is stored at byte 2 and the pixel offset at byte 10.
    EXPECT_EQ(Le32(bmp, 2), c.FileSize);
    EXPECT_EQ(Le32(bmp, 10), c.OffBits);
    TakeJournal();
}

// Sizes add up as 14 for the file header, 40 for the info header, 4 per colour, then the padded
// rows. For w=5 h=3 bpp=4 that is 14 + 40 + 64 + 12 = 130, with pixels at 118. A top-down picture
// keeps its negative height, and a 32-bit one still counts the colours its header names.
INSTANTIATE_TEST_SUITE_P(
    Depths, MetricsTest,
    ::testing::Values(
        // Rows of 9 bytes occupy 12.
        MetricsCase{"w=3 h=2 bpp=24", 3, 2, 0, 78, 54, false},
        MetricsCase{"w=5 h=3 bpp=4", 5, 3, 16, 14 + 104 + 12, 14 + 104, true},
        MetricsCase{"w=4 h=2 bpp=8 clr=20", 4, 2, 20, 14 + 120 + 8, 14 + 120, false},
        // 33 pixels take 8 bytes a row.
        MetricsCase{"w=33 h=3 bpp=1", 33, 3, 2, 14 + 48 + 24, 14 + 48, false},
        MetricsCase{"w=2 h=10 td=1 bpp=24", 2, -10, 0, 14 + 40 + 80, 54, false},
        MetricsCase{"w=1 h=1 bpp=32 clr=2", 1, 1, 2, 14 + 48 + 4, 14 + 48, false}));

TEST_F(SPIGraphicTest, SavesTheBlocksAsABmpFileByteForByte)
{
    TSPIGraphic graphic;
    Load(graphic, "w=5 h=3 bpp=4 seed=9");
    std::string expected = "BM";
    // Shifting the bytes out lowest first gives the file's byte order on any machine.
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(14 + 104 + 12);
    put32(0);
    put32(14 + 104);
    // Fields not set below stay zero, among them the colour count, although sixteen colours
    // follow. The plug-in's header must be saved as it is, without filling in defaults.
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 5;
    h.biHeight = 3;
    h.biPlanes = 1;
    h.biBitCount = 4;
    expected.append(reinterpret_cast<const char *>(&h), sizeof h);
    for (uint8_t b : ScriptedColors(16))
        expected.push_back(static_cast<char>(b));
    for (uint8_t b : ScriptedBits(12, 9))
        expected.push_back(static_cast<char>(b));
    EXPECT_EQ(Saved(graphic), expected);
    TakeJournal();
}

TEST_F(SPIGraphicTest, DrawsThePluginsPixels)
{
    TSPIGraphic graphic;
    Load(graphic, "w=2 h=2 bpp=24");
    TCanvas canvas(2, 2, 0x00FFFFFF);
    graphic.Draw(canvas, TRect{0, 0, 2, 2});
    // Bottom-up rows of 8 bytes: the top row is the second, from byte 8.
    const std::vector<uint8_t> bits = ScriptedBits(16);
    // Turns the blue, green, red bytes at an offset into the canvas's 00RRGGBB value. A row has 6
    // bytes of pixels and 2 of padding, so the second pixel of the top row is at 8 + 3 = 11.
    const auto pixel = [&](size_t at) {
        return static_cast<uint32_t>(bits[at + 2]) << 16 | static_cast<uint32_t>(bits[at + 1]) << 8 | bits[at];
    };
    EXPECT_EQ(canvas.Pixels()[0], pixel(8));
    EXPECT_EQ(canvas.Pixels()[1], pixel(11));
    EXPECT_EQ(canvas.Pixels()[2], pixel(0));
    EXPECT_EQ(canvas.Pixels()[3], pixel(3));
    TakeJournal();
}

// The BMP image made of the blocks is the same picture to a BMP reader,
// whatever header the plug-in used.
struct HeaderCase {
    std::string Name;
    std::string Keys;
    uint32_t OffBits;
};

class HeaderTest : public SPIGraphicTest, public ::testing::WithParamInterface<HeaderCase> {};

// Draws the same picture directly and by way of a converted bitmap, so a header that the two paths
// read differently shows up as a colour difference.
TEST_P(HeaderTest, ConvertedBitmapDrawsTheSamePicture)
{
    TSPIGraphic graphic;
    Load(graphic, GetParam().Keys);
    EXPECT_EQ(Le32(Saved(graphic), 10), GetParam().OffBits);
    TCanvas fromBlocks(4, 3, 0x00ABCDEF);
    graphic.Draw(fromBlocks, TRect{0, 0, 4, 3});
    // This must come after saving and drawing, because it empties the graphic.
    std::unique_ptr<TGraphic> bitmap = graphic.ConvertTo(TBitmap::ClassInfo());
    TCanvas fromBitmap(4, 3, 0x00ABCDEF);
    bitmap->Draw(fromBitmap, TRect{0, 0, 4, 3});
    // Colours only: the raster's top byte is no part of the picture.
    const auto colours = [](const TCanvas &C) {
        std::vector<uint32_t> v;
        for (int i = 0; i < 12; ++i)
            v.push_back(C.Pixels()[i] & 0x00FFFFFF);
        return v;
    };
    EXPECT_EQ(colours(fromBitmap), colours(fromBlocks));
    // If neither path drew anything, both canvases would keep the same fill and the comparison
    // above would still pass.
    EXPECT_NE(fromBlocks.Pixels()[0], 0x00ABCDEFu) << "drawn";
    TakeJournal();
}

// The offset shows what lies between header and pixels. With a 40-byte header the three masks take
// 12 bytes more; a 108-byte header already contains them, so nothing is added. An 8-bit picture
// without a colour count has 256 colours, or 1024 bytes, while clr=2 takes just 8.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderTest,
    ::testing::Values(HeaderCase{"Plain", "w=4 h=3 bpp=24", 54},
                      HeaderCase{"BitFields565", "w=4 h=3 bpp=16 comp=3 masks=63488,2016,31", 14 + 40 + 12},
                      HeaderCase{"BitFields32", "w=4 h=3 bpp=32 comp=3 masks=16711680,65280,255", 14 + 40 + 12},
                      HeaderCase{"V4Header", "w=4 h=3 bpp=24 bisize=108", 14 + 108},
                      HeaderCase{"V5HeaderWithPalette", "w=4 h=3 bpp=8 bisize=124", 14 + 124 + 1024},
                      HeaderCase{"V4HeaderWithMasks", "w=4 h=3 bpp=16 comp=3 bisize=108 masks=31744,992,31", 14 + 108},
                      // Indices past the table: black both ways.
                      HeaderCase{"IndexPastTheTable8", "w=4 h=3 bpp=8 clr=2", 14 + 40 + 8},
                      HeaderCase{"IndexPastTheTable4", "w=4 h=3 bpp=4 clr=3", 14 + 40 + 12}),
    [](const ::testing::TestParamInfo<HeaderCase> &Info) { return Info.param.Name; });

TEST_F(SPIGraphicTest, EmptyGraphic)
{
    TSPIGraphic graphic;
    EXPECT_TRUE(graphic.GetEmpty());
    EXPECT_EQ(graphic.GetWidth(), 0);
    EXPECT_EQ(graphic.GetHeight(), 0);
    EXPECT_EQ(graphic.GetPalette(), nullptr);
    EXPECT_FALSE(graphic.IsFourBit());
    TCanvas canvas(2, 2, 0x00123456);
    // Drawing without a picture is allowed and leaves the canvas as it was, whereas saving throws.
    graphic.Draw(canvas, TRect{0, 0, 2, 2});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(canvas.Pixels()[i], 0x00123456u);
    TMemoryStream stream;
    try {
        graphic.SaveToStream(stream);
        FAIL() << "saved an empty graphic";
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), "Cannot save an empty Susie Plugin graphic");
    }
    // The exception has to come before the first byte is written, so the stream is not left with
    // part of a file.
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(SPIGraphicTest, SettersAndClipboardDoNothing)
{
    TSPIGraphic graphic;
    Load(graphic, "w=3 h=2");
    graphic.SetWidth(10);
    graphic.SetHeight(20);
    EXPECT_EQ(graphic.Width(), 3);
    EXPECT_EQ(graphic.Height(), 2);
    // Arbitrary starting values, so that a write to any of the output parameters would be noticed.
    uint16_t format = 7;
    uintptr_t data = 8;
    HPALETTE palette = nullptr;
    graphic.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 7);
    EXPECT_EQ(data, 8u);
    EXPECT_EQ(palette, nullptr);
    graphic.LoadFromClipboardFormat(1, 2, nullptr);
    EXPECT_EQ(graphic.Width(), 3);
    TakeJournal();
}

// The pixels must arrive unchanged, as two rows of 12 bytes in the plug-in's order, and the source
// must then report itself empty.
TEST_F(SPIGraphicTest, ConvertToLeavesTheGraphicEmpty)
{
    TSPIGraphic graphic;
    Load(graphic, "w=3 h=2 seed=4");
    std::unique_ptr<TGraphic> bitmap = graphic.ConvertTo(TBitmap::ClassInfo());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->ClassType(), TBitmap::ClassInfo());
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->Height(), 2);
    const auto &native = static_cast<TBitmap &>(*bitmap);
    EXPECT_EQ(std::memcmp(native.Bits(), ScriptedBits(24, 4).data(), 24), 0);
    EXPECT_TRUE(graphic.GetEmpty());
    EXPECT_EQ(graphic.Width(), 0);
    TakeJournal();
}

// The bitmap takes the plug-in's pixel block over where it holds the rows as
// they are, so that the picture is never held twice; the block then goes
// with the bitmap. Rows it widens go into a block of its own, and the
// plug-in's block goes at once. Pictures of 64 KiB and more come from a
// runner in shared memory.
struct TakeOverCase {
    std::string Name;
    std::string Keys;
    size_t Bytes;
    // Decides both checks: whether one block outlives the graphic, and whether the bitmap's bytes
    // are compared with the plug-in's.
    bool TakenOver;
    bool NoAlpha;   // 32-bit rows whose alpha the bitmap clears
};

class TakeOverTest : public SPIGraphicTest, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(TakeOverTest, TheBitmapHoldsThePluginsRowsUntilItGoes)
{
    const TakeOverCase &c = GetParam();
    // Taken before the load, as the later counts are relative to it. Where no count is available
    // the optional is empty and only the pixel checks run.
    const std::optional<size_t> before = LiveLocalBlocks();
    std::unique_ptr<TGraphic> bitmap;
    {
        // The inner scope ends the graphic, so that its remaining blocks are gone before counting
        // and only a block held by the bitmap can be left.
        TSPIGraphic graphic;
        Load(graphic, c.Keys + " seed=7");
        bitmap = graphic.ConvertTo(TBitmap::ClassInfo());
        EXPECT_TRUE(graphic.GetEmpty());
    }
    if (before) {
        EXPECT_EQ(*LiveLocalBlocks(), *before + (c.TakenOver ? 1 : 0));
    }
    const auto &native = static_cast<TBitmap &>(*bitmap);
    if (c.TakenOver) {
        std::vector<uint8_t> expected = ScriptedBits(c.Bytes, 7);
        // The alpha byte is the fourth of each pixel, hence the start at 3 and the step of 4.
        // Without NoAlpha the loop does not run.
        for (size_t i = 3; c.NoAlpha && i < expected.size(); i += 4)
            expected[i] = 0;
        ASSERT_NE(native.Bits(), nullptr);
        EXPECT_EQ(std::memcmp(native.Bits(), expected.data(), c.Bytes), 0);
    }
    // The wait that follows is needed before counting, or a large block still on its way back
    // would be counted as live.
    bitmap.reset();
    // A big block goes back in the background.
    FinishPixelReleases();
    if (before) {
        EXPECT_EQ(*LiveLocalBlocks(), *before);
    }
    TakeJournal();
}

// Bytes is the padded row times the height: 200 pixels of 3 bytes over 120 rows give 72000, which
// is above the 64 KiB limit. Widened16 is the one case in which the plug-in's block must not
// survive the conversion.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TakeOverTest,
    ::testing::Values(TakeOverCase{"Small24", "w=3 h=2 bpp=24", 24, true, false},
                      TakeOverCase{"Shared24", "w=200 h=120 bpp=24", 72000, true, false},
                      TakeOverCase{"Shared8", "w=300 h=240 bpp=8", 72000, true, false},
                      TakeOverCase{"SharedNoAlpha32", "w=128 h=160 bpp=32 comp=3 masks=16711680,65280,255",
                                   81920, true, true},
                      TakeOverCase{"Widened16", "w=200 h=200 bpp=16", 80000, false, false},
                      TakeOverCase{"Big24", "w=1500 h=1000 bpp=24", 4500000, true, false}),
    [](const ::testing::TestParamInfo<TakeOverCase> &Info) { return Info.param.Name; });

TEST_F(SPIGraphicTest, LoadNotifiesOnceAndOnlyOnSuccess)
{
    TSPIGraphic graphic;
    int changes = 0;
    graphic.OnChange = [&](TObject *Sender) {
        EXPECT_EQ(Sender, &graphic);
        ++changes;
    };
    Load(graphic, "w=3 h=2");
    EXPECT_EQ(changes, 1);
    // The earlier picture is dropped without a change notification. TSPIBitmap differs here: it
    // keeps its old picture when a load fails.
    EXPECT_THROW(Load(graphic, "pic=2"), EInvalidGraphic);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(graphic.GetEmpty()) << "a failed load keeps nothing of the earlier picture";
    EXPECT_EQ(graphic.Width(), 0);
    TakeJournal();
}

TEST_F(SPIGraphicTest, StreamLoadPassesAnEmptyName)
{
    TSPIGraphic graphic;
    const std::string data = Script("w=3");
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // The stream is not rewound after writing, yet the picture must still load.
    graphic.LoadFromStream(stream);
    EXPECT_EQ(graphic.Width(), 3);
    const std::vector<std::string> journal = TakeJournal();
    ASSERT_FALSE(journal.empty());
    // The first call to the plug-in has nothing after name=, since a stream has no file name to
    // offer.
    EXPECT_EQ(journal.front(), "A IsSupported name= head=SCRIPTED nonzero=" + std::to_string(data.size()));
}

TEST_F(SPIGraphicTest, ProgressGoesToTheHandlerWithTheGraphicAsSender)
{
    TSPIGraphic graphic;
    TReportLog log;
    graphic.OnProgress = log.Handler();
    Load(graphic, "prog=1/2");
    ASSERT_EQ(log.Reports.size(), 5u);
    for (const TReport &r : log.Reports)
        EXPECT_EQ(r.Sender, &graphic);
    // The fourth report is the plug-in's own progress, 1 of 2.
    EXPECT_EQ(log.Reports[3].Percent, 51);
    TakeJournal();
}

// Blocks that do not hold what their header says are no picture.
struct HostileCase {
    std::string Name;
    std::string Keys;
};

class HostileBlocksTest : public SPIGraphicTest, public ::testing::WithParamInterface<HostileCase> {};

// Refused blocks must leave no trace: no size, no palette, and the same message as data that no
// plug-in understands.
TEST_P(HostileBlocksTest, CountsAsNotDecoded)
{
    TSPIGraphic graphic;
    try {
        Load(graphic, GetParam().Keys);
        FAIL() << "loaded";
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), CouldNotDecode);
    }
    EXPECT_TRUE(graphic.GetEmpty());
    EXPECT_EQ(graphic.Width(), 0);
    EXPECT_EQ(graphic.GetPalette(), nullptr);
    // Shows that the plug-in did deliver, so the refusal came from checking its blocks and not
    // from an earlier failure.
    const std::vector<std::string> journal = TakeJournal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "A GetPicture returned 0"), journal.end())
        << "the plug-in handed out its blocks";
}

// Several cases sit one step past a limit: 23 pixel bytes where two rows of 12 need 24, or 255
// colours where 8 bits imply 256. Others would pass if sizes were computed in 32 bits: 65536 rows
// of 262144 bytes wrap to 0, which fits the 16 bytes given, and 4294967295 colours of 4 bytes wrap
// to just below zero. The smallest height has no positive counterpart in 32 bits. Masks after a
// 40-byte start need 52 bytes, but bisize=44 has room for one.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HostileBlocksTest,
    ::testing::Values(
        HostileCase{"HeaderShorterThan40", "w=3 h=2 infosz=39"},
        HostileCase{"EmptyInfoBlock", "w=3 h=2 infosz=0"},
        HostileCase{"BiSizeOfACoreHeader", "w=3 h=2 bisize=12"},
        HostileCase{"ColorsPastTheBlock", "w=4 h=2 bpp=8 clr=300 pal=20"},
        HostileCase{"DefaultColorsPastTheBlock", "w=4 h=2 bpp=8 pal=255"},
        HostileCase{"HugeColorCount", "w=4 h=2 bpp=24 clr=4294967295 pal=0"},
        HostileCase{"PixelsShortOfTheRows", "w=3 h=2 bitssz=23"},
        HostileCase{"EmptyPixelBlock", "w=3 h=2 bitssz=0"},
        HostileCase{"WidthZero", "w=0 h=2"},
        HostileCase{"HeightZero", "w=3 h=0"},
        HostileCase{"NegativeWidth", "w=-3 h=2 bitssz=64"},
        HostileCase{"PixelSizeOver32Bits", "w=65536 h=65536 bpp=32 bitssz=16"},
        HostileCase{"RowOverflow", "w=2147483647 h=1 bpp=32 bitssz=16"},
        HostileCase{"RowTimesHeightOverflow", "w=2147483647 h=2147483647 bpp=32 bitssz=16"},
        HostileCase{"SmallestHeight", "w=1 h=-2147483648 bitssz=16"},
        HostileCase{"UnknownBitCount", "w=3 h=2 bpp=7"},
        HostileCase{"RunLengthPixels", "w=4 h=2 bpp=8 comp=1"},
        HostileCase{"BitFieldsWithoutMasks", "w=2 h=2 bpp=16 comp=3"},
        HostileCase{"BitFieldsMasksPastTheHeader", "w=2 h=2 bpp=16 comp=3 bisize=44 masks=63488,2016,31"},
        HostileCase{"HeaderLongerThanTheBlock", "w=2 h=2 bisize=108 infosz=100"}),
    [](const ::testing::TestParamInfo<HostileCase> &Info) { return Info.param.Name; });

} // namespace
