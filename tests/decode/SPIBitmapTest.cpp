/*
 * Checks how TSPIBitmap chooses between two decoders, the Susie plug-in graphic and the native
 * bitmap class, and what it keeps when neither can read the data. The tests put scripted pictures
 * or BMP bytes into a file or stream, load them, then look at the picture held and at the journal
 * of calls made to plug-in A. The file name's extension decides which decoder goes first, and a
 * stream without a name starts with the plug-in. Failures are told apart by the exception message
 * and by the last progress report, which carries the rectangle of the picture still held.
 */
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "ScriptedPlugins.h"
#include "decode/SPIBitmap.h"
#include "decode/SPIBmpUnit.h"
#include "decode/SPIGraphic.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"

namespace {

// The message for a load in which neither try succeeded. A failure that comes after a successful
// try must carry a different one.
const std::string CouldNotDecode = "Susie Plugins could not decode";

class SPIBitmapTest : public ScriptedTest {
protected:
    void SetUp() override
    {
        ScriptedTest::SetUp();
        unit_ = std::make_unique<TSPIBmpUnit>();
        AddPlugin("A");
    }
    // The unit goes while the base fixture is still up. The default graphic class is set through a
    // static call and would outlive the test, so it is cleared here.
    void TearDown() override
    {
        unit_.reset();
        TSPIs::SetDefaultGraphicClass(nullptr);
        ScriptedTest::TearDown();
    }
    // Any journal entry counts, whatever the plug-in answered, so a try that the plug-in refused
    // still gives true.
    bool PluginAsked() { return !TakeJournal().empty(); }

    std::unique_ptr<TSPIBmpUnit> unit_;
};

std::vector<PALETTEENTRY> Entries(HPALETTE Palette)
{
    // With no buffer GetPaletteEntries only returns the number of entries, which sizes the vector
    // for the second call.
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(Palette, 0, 0, nullptr));
    GetPaletteEntries(Palette, 0, static_cast<uint32_t>(entries.size()), entries.data());
    return entries;
}

std::vector<uint8_t> Flatten(const std::vector<PALETTEENTRY> &Entries)
{
    // As RGBQUADs, the order the scripted colours are given in.
    std::vector<uint8_t> bytes;
    for (const PALETTEENTRY &e : Entries) {
        bytes.push_back(e.peBlue);
        bytes.push_back(e.peGreen);
        bytes.push_back(e.peRed);
        // The fourth byte is a fixed 0 instead of peFlags, because whole four-byte entries are
        // compared with the scripted colours.
        bytes.push_back(0);
    }
    return bytes;
}

struct TryOrderCase {
    std::string Name;
    std::string FileName;
    // Selects the content: a BMP 3 pixels wide, or a script for a picture 5 pixels wide. The
    // loaded width therefore shows which content was decoded.
    bool HoldsBmp;
    bool PluginAsked;
    int Width;
};

class TryOrderTest : public SPIBitmapTest, public ::testing::WithParamInterface<TryOrderCase> {};

TEST_P(TryOrderTest, ExtensionDecidesTheFirstTry)
{
    const TryOrderCase &c = GetParam();
    const std::string path = WriteFile(c.FileName, c.HoldsBmp ? MakeBmp(3, 2) : Script("w=5"));
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.Width(), c.Width);
    EXPECT_EQ(PluginAsked(), c.PluginAsked);
}

// The name only orders the tries and never rules a decoder out. For pic.bmp holding a script, the
// native class goes first and fails, then the plug-in gives width 5. For pics.bmp/scan the dot
// belongs to the folder, so there is no extension and the plug-in is asked first.
INSTANTIATE_TEST_SUITE_P(
    Names, TryOrderTest,
    ::testing::Values(
        // The native class loads it; no plug-in graphic is made.
        TryOrderCase{"BmpInMixedCase", "pic.Bmp", true, false, 3},
        TryOrderCase{"BmpNamedOtherFormat", "pic.bmp", false, true, 5},
        // The plug-in try fails silently, then the native class loads it.
        TryOrderCase{"JpgNamedBmp", "pic.jpg", true, true, 3},
        TryOrderCase{"DotInFolderName", "pics.bmp/scan", true, true, 3},
        TryOrderCase{"PluginFormat", "pic.sct", false, true, 5}),
    [](const ::testing::TestParamInfo<TryOrderCase> &Info) { return Info.param.Name; });

TEST_F(SPIBitmapTest, BothTriesFailingKeepsThePreviousPicture)
{
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(WriteFile("first.sct", Script("w=6 h=3")));
    TReportLog log;
    bitmap.OnProgress = log.Handler();
    // A file that can't be opened and one that can't be decoded must end alike, with the same
    // exception and the first picture untouched.
    for (const std::string &path : {TempPath("missing.sct"), WriteFile("junk.sct", "not a picture")}) {
        try {
            bitmap.LoadFromFile(path);
            FAIL() << "loaded " << path;
        } catch (const EInvalidGraphic &e) {
            EXPECT_EQ(e.Message(), CouldNotDecode) << path;
        }
        EXPECT_EQ(bitmap.Width(), 6);
        EXPECT_EQ(bitmap.Height(), 3);
        ASSERT_FALSE(log.Reports.empty());
        // The ending report is sent even though the load failed, and its rectangle is that of the
        // kept 6 by 3 picture.
        EXPECT_EQ(log.Reports.back(),
                  (TReport{&bitmap, TProgressStage::psEnding, 100, true, {0, 0, 6, 3}, "Loaded Graphic"}));
        // Without this the second round could pass on the reports of the first.
        log.Reports.clear();
    }
    TakeJournal();
}

struct ReportCase {
    std::string Name;
    std::string Content;
    std::vector<TReport> Reports;  // Sender filled in by the test
};

class FinalReportTest : public SPIBitmapTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(FinalReportTest, OneEndingReportPerLoad)
{
    TSPIBitmap bitmap;
    TReportLog log;
    bitmap.OnProgress = log.Handler();
    const std::string path = WriteFile("p.sct", GetParam().Content);
    // One case fails to decode by design. Only the reports matter here, so the exception is
    // dropped.
    try {
        bitmap.LoadFromFile(path);
    } catch (const EInvalidGraphic &) {
    }
    // The cases are built before any bitmap exists, so the sender can only be filled in now, on a
    // copy.
    std::vector<TReport> expected = GetParam().Reports;
    for (TReport &r : expected)
        r.Sender = &bitmap;
    EXPECT_EQ(log.Reports, expected);
    TakeJournal();
}

const TReport Started{nullptr, TProgressStage::psStarting, 0, false, {}, "Loading Graphic by Susie Plugin"};
const TReport Seeking{nullptr, TProgressStage::psRunning, 1, false, {}, "Seeking enabled Susie Plugins"};
const TReport LoadingByA{nullptr, TProgressStage::psRunning, 1, false, {}, "Loading by [A.spi]"};

// Two tries must still give a single ending report. In the first case progress 1 of 2 arrives as
// 51, after running reports at 1. In the second, A is announced twice and the ending rectangle is
// empty, since nothing was loaded before.
INSTANTIATE_TEST_SUITE_P(
    Loads, FinalReportTest,
    ::testing::Values(
        ReportCase{"Decoded",
                   Script("w=4 h=2 prog=1/2"),
                   {Started, Seeking, LoadingByA, TReport{nullptr, TProgressStage::psRunning, 51, false, {}, ""},
                    TReport{nullptr, TProgressStage::psEnding, 100, true, {0, 0, 4, 2}, "Loaded Graphic"}}},
        ReportCase{"NotDecoded",
                   "nothing to see",
                   {Started, Seeking, LoadingByA, LoadingByA,
                    TReport{nullptr, TProgressStage::psEnding, 100, true, {0, 0, 0, 0}, "Loaded Graphic"}}}),
    [](const ::testing::TestParamInfo<ReportCase> &Info) { return Info.param.Name; });

class StreamRestartTest : public SPIBitmapTest, public ::testing::WithParamInterface<bool> {};

// The parameter selects a memory stream when true and a file stream when false.
TEST_P(StreamRestartTest, EachTryStartsFromTheNotedPosition)
{
    // Ten bytes that belong to no picture. A try starting at 0, or where the previous try stopped
    // reading, would not find the BMP header at its start.
    const std::string prefix = "0123456789";
    const std::string good = WriteFile("good.bin", prefix + MakeBmp(3, 2, 5));
    const std::string bad = WriteFile("bad.bin", prefix + "no picture here");
    const auto open = [&](const std::string &Path) -> std::unique_ptr<TStream> {
        if (!GetParam())
            return std::make_unique<TFileStream>(Path, fmOpenRead);
        auto memory = std::make_unique<TMemoryStream>();
        memory->LoadFromFile(Path);
        return memory;
    };

    TSPIBitmap bitmap;
    std::unique_ptr<TStream> stream = open(good);
    stream->SetPosition(10);
    bitmap.LoadFromStream(*stream);
    EXPECT_EQ(bitmap.Width(), 3);
    // The pixels follow 14 bytes of file header and 40 of info header, hence 54. The 24 bytes are
    // two rows of 12.
    EXPECT_EQ(std::memcmp(bitmap.Bits(), MakeBmp(3, 2, 5).data() + 54, 24), 0);
    EXPECT_TRUE(PluginAsked()) << "the plug-in graphic goes first for a stream";

    stream = open(bad);
    stream->SetPosition(10);
    EXPECT_THROW(bitmap.LoadFromStream(*stream), EInvalidGraphic);
    // After both tries fail the caller gets the stream back at the position it passed in, so it
    // can try another reader.
    EXPECT_EQ(stream->Position(), 10);
    EXPECT_EQ(bitmap.Width(), 3);
    TakeJournal();
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StreamRestartTest, ::testing::Bool());

TEST_F(SPIBitmapTest, StreamNameOrdersTheTries)
{
    TMemoryStream stream;
    const std::string bmp = MakeBmp(2, 2);
    stream.WriteBuffer(bmp.data(), static_cast<int64_t>(bmp.size()));
    // Writing leaves the position behind the data, and the native class reads from the current
    // position.
    stream.SetPosition(0);
    TSPIBitmap bitmap;
    bitmap.LoadFromStreamWithName(stream, "x.BmP");
    EXPECT_EQ(bitmap.Width(), 2);
    // Without the name the plug-in would have been asked first, so an empty journal proves that
    // the name was used, in any letter case.
    EXPECT_FALSE(PluginAsked());
}

struct PaletteCase {
    std::string Keys;
    size_t Colors;
};

class PaletteTest : public SPIBitmapTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(PaletteTest, TakesThePluginPictureAndItsColours)
{
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(WriteFile("p.sct", Script(GetParam().Keys)));
    EXPECT_EQ(bitmap.Width(), 5);
    ASSERT_NE(bitmap.GetPalette(), nullptr);
    EXPECT_EQ(Flatten(Entries(bitmap.GetPalette())), ScriptedColors(GetParam().Colors));
    // bmiColors lies directly behind a 40-byte header. The bisize=108 case can therefore only
    // match if the bitmap's own info has the plain header, although the plug-in's was longer.
    const BITMAPINFO *info = bitmap.BitmapInfo();
    EXPECT_EQ(std::memcmp(info->bmiColors, ScriptedColors(GetParam().Colors).data(), 4 * GetParam().Colors), 0);
    TakeJournal();
}

INSTANTIATE_TEST_SUITE_P(Depths, PaletteTest,
                         ::testing::Values(PaletteCase{"w=5 h=3 bpp=4", 16}, PaletteCase{"w=5 h=3 bpp=8", 256},
                                           PaletteCase{"w=5 h=3 bpp=1", 2},
                                           // The colour table follows the whole header.
                                           PaletteCase{"w=5 h=3 bpp=4 bisize=108", 16}));

// ConvertTo empties the graphic it is called on, so Assign must not use up its source that way.
// The checks on the graphic at the end guard this.
TEST_F(SPIBitmapTest, AssignFromAPluginGraphicLeavesItsPicture)
{
    TSPIGraphic graphic;
    graphic.LoadFromFile(WriteFile("p.sct", Script("w=5 h=3 bpp=4 seed=3")));
    TSPIBitmap bitmap;
    bitmap.Assign(&graphic);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    // Five 4-bit pixels take 20 bits, padded to a row of 4 bytes; three rows make 12.
    EXPECT_EQ(std::memcmp(bitmap.Bits(), ScriptedBits(12, 3).data(), 12), 0);
    EXPECT_EQ(Flatten(Entries(bitmap.GetPalette())), ScriptedColors(16));
    EXPECT_FALSE(graphic.GetEmpty());
    EXPECT_EQ(graphic.Width(), 5);
    TakeJournal();
}

// The same rule as for Assign: the caller gets a new graphic of the requested class, and the
// source keeps its picture.
TEST_F(SPIBitmapTest, CopyGraphicAsLeavesTheSource)
{
    TSPIGraphic graphic;
    graphic.LoadFromFile(WriteFile("p.sct", Script("w=3 h=2")));
    std::unique_ptr<TGraphic> copy = CopyGraphicAs(graphic, TBitmap::ClassInfo());
    EXPECT_EQ(copy->ClassType(), TBitmap::ClassInfo());
    EXPECT_EQ(copy->Width(), 3);
    EXPECT_EQ(graphic.Width(), 3);
    EXPECT_FALSE(graphic.GetEmpty());
    TakeJournal();
}

TEST_F(SPIBitmapTest, AssignLoadedGraphic)
{
    TSPIBitmap bitmap;
    try {
        // A null graphic stands for a load that produced nothing and is reported as not decoded.
        bitmap.AssignLoadedGraphic(nullptr);
        FAIL() << "assigned none";
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), CouldNotDecode);
    }
    auto native = std::make_unique<TBitmap>();
    TMemoryStream stream;
    const std::string bmp = MakeBmp(4, 1);
    stream.WriteBuffer(bmp.data(), static_cast<int64_t>(bmp.size()));
    stream.SetPosition(0);
    native->LoadFromStream(stream);
    // Ownership of the graphic passes to the call; native is null afterwards.
    bitmap.AssignLoadedGraphic(std::move(native));
    EXPECT_EQ(bitmap.Width(), 4);
}

// Notes the name given to each load that goes through the virtual method, then lets the parent do
// the actual loading.
class TRecordingBitmap : public TSPIBitmap {
    LUMORA_CREATABLE_CLASS(TRecordingBitmap, TSPIBitmap)
public:
    void LoadFromStreamWithName(TStream &Stream, const std::string &FileName) override
    {
        Names.push_back(FileName);
        TSPIBitmap::LoadFromStreamWithName(Stream, FileName);
    }
    std::vector<std::string> Names;
};

TEST_F(SPIBitmapTest, OnLoadFromStreamWithNameIsAlwaysTheObjectsOwn)
{
    TRecordingBitmap bitmap;
    bool foreign = false;
    // The setter accepts a handler but must not install it. The getter then still returns one that
    // reaches the object's own virtual method.
    bitmap.SetOnLoadFromStreamWithName([&](TStream &, const std::string &) { foreign = true; });
    const std::string data = Script("w=2 h=2");
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    bitmap.OnLoadFromStreamWithName()(stream, "named.sct");
    bitmap.LoadFromStream(stream);
    EXPECT_FALSE(foreign);
    // The empty second name comes from LoadFromStream, which goes through the same virtual method.
    EXPECT_EQ(bitmap.Names, (std::vector<std::string>{"named.sct", ""}));
    EXPECT_EQ(bitmap.Width(), 2);
    TakeJournal();
}

TEST_F(SPIBitmapTest, DerivedClassConvertsThroughItsParent)
{
    // The native class of a class derived from TSPIBitmap is TSPIBitmap,
    // which reads the in-memory BMP through its own two tries.
    TRecordingBitmap bitmap;
    bitmap.LoadFromFile(WriteFile("p.sct", Script("w=3 h=2")));
    EXPECT_EQ(bitmap.Width(), 3);
    const std::vector<std::string> journal = TakeJournal();
    // Only the start of the line is compared. The empty name and the BM head show that the
    // converted image was offered to the plug-in as a nameless stream.
    EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                           [](const std::string &l) { return l.rfind("A IsSupported name= head=BM", 0) == 0; }),
              journal.end());
    // The conversion runs on a separate parent-class object, and LoadFromFile does not use the
    // virtual method, so this object records no name.
    EXPECT_EQ(bitmap.Names, (std::vector<std::string>{}));
}

TEST_F(SPIBitmapTest, PictureLoadsPluginExtensionsThroughTheUnit)
{
    const auto registered = [] {
        int n = 0;
        for (const TPicture::TFileFormat &f : TPicture::FileFormats())
            n += f.Extension == "sct" && f.GraphicClass == TSPIBitmap::ClassInfo();
        return n;
    };
    EXPECT_GE(registered(), 1);
    {
        TPicture picture;
        picture.LoadFromFile(WriteFile("p.sct", Script("w=7 h=5")));
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Graphic()->ClassType(), TSPIBitmap::ClassInfo());
        EXPECT_EQ(picture.Width(), 7);
        EXPECT_EQ(picture.Height(), 5);
    }
    // Called after the picture is gone but while the fixture's unit_ still exists. Every sct
    // registration must be withdrawn, however many there were.
    FinalizeSPIBmpUnit();
    EXPECT_EQ(registered(), 0);
    TakeJournal();
}

} // namespace

namespace {

TEST_F(SPIBitmapTest, FailureAfterASuccessfulTryPropagates)
{
    // Bit fields that overlap: the plug-in try succeeds, the platform bitmap
    // refuses the converted image.
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(WriteFile("first.sct", Script("w=6 h=3")));
    TReportLog log;
    bitmap.OnProgress = log.Handler();
    try {
        // In hex the masks are F800, 0FE0 and 001F; the first two share bit 0800. A valid 565
        // layout has 2016 (07E0) in the middle.
        bitmap.LoadFromFile(WriteFile("p.sct", Script("w=5 h=3 bpp=16 comp=3 masks=63488,4064,31")));
        FAIL() << "loaded";
    } catch (const EInvalidGraphic &e) {
        // A different message shows that the refusal was passed on, not turned into a second try
        // with the native class.
        EXPECT_NE(e.Message(), CouldNotDecode);
    }
    EXPECT_EQ(bitmap.Width(), 6);
    ASSERT_FALSE(log.Reports.empty());
    EXPECT_EQ(log.Reports.back(),
              (TReport{&bitmap, TProgressStage::psEnding, 100, true, {0, 0, 6, 3}, "Loaded Graphic"}));
    TakeJournal();
}

TEST_F(SPIBitmapTest, IndicesPastAPluginsColourTableShowBlack)
{
    // Pixel byte i is i * 7: of the 8-bit picture's two colours only the
    // first pixel of its bottom row names one.
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(WriteFile("p.sct", Script("w=5 h=3 bpp=8 clr=2")));
    // The fill colour differs from black, so a pixel that was skipped would not pass as one drawn
    // black.
    TCanvas canvas(5, 3, 0x123456);
    bitmap.Draw(canvas, TRect{0, 0, 5, 3});
    std::vector<uint32_t> expected(15, 0);
    // Canvas rows run from the top, five pixels each, so the bottom row starts at index 10. The
    // other pixel bytes are 7 or more, beyond the two colours.
    expected[10] = 0x00FF00;   // colour 0: blue 0, green 255, red 0
    EXPECT_EQ(std::vector<uint32_t>(canvas.Pixels(), canvas.Pixels() + 15), expected);
    TakeJournal();
}

} // namespace
