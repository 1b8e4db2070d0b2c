/*
 * Checks how TPicture picks a graphic class by file extension, swaps its graphic on a load and
 * passes on changes and progress, then tests TGraphic and TMetafile directly. Most picture tests
 * register TProbeGraphic, which opens no file, and load made-up names, so the result depends on
 * the registry and the picture alone. The registry and the probe's static fields are shared by all
 * tests in the process, so the fixture clears the probe's state before each test and its
 * registrations afterwards. Tests that need real bytes write them under fixed names in the current
 * directory.
 */
#include <gtest/gtest.h>

#include "BmpBuilder.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Picture.h"

namespace {

// A graphic that records how the picture drives it.
class TProbeGraphic : public TGraphic {
    LUMORA_CREATABLE_CLASS(TProbeGraphic, TGraphic)
public:
    // Static because the picture creates the instance itself during a load: a test has no object
    // to prepare beforehand, and none to ask after a failure.
    static inline std::string LastFile;
    static inline bool Fail = false;
    // Whether OnProgress was set when the latest load began. Every load overwrites it, so SetUp
    // has no need to reset it.
    static inline bool Heard = false;

    // The order matters. Name and handler are recorded and the report is sent before the failure,
    // so a failing load leaves its traces too. The width is set before Changed, so whoever hears
    // the change already sees a 9 by 4 graphic.
    void LoadFromFile(const std::string &FileName) override
    {
        LastFile = FileName;
        Heard = static_cast<bool>(OnProgress);
        Progress(this, TProgressStage::psRunning, 50, false, TRect{0, 0, 9, 4}, "probing");
        if (Fail)
            throw EInvalidGraphic("probe failed");
        width_ = 9;
        Changed(this);
    }
    void Draw(TCanvas &, const TRect &) override {}
    bool GetEmpty() override { return width_ == 0; }
    // Height follows the width: 0 by 0 until a load succeeds, then 9 by 4, the same size as the
    // rectangle in the progress report.
    int32_t GetHeight() override { return width_ == 0 ? 0 : 4; }
    int32_t GetWidth() override { return width_; }
    void LoadFromStream(TStream &) override {}
    void SaveToStream(TStream &) override {}

protected:
    void DoSetHeight(int32_t) override {}
    void DoSetWidth(int32_t) override {}

private:
    int32_t width_ = 0;
};

// Adds nothing but a class identity of its own, which lets a test see which of two registrations
// was chosen and whether removing the base class takes a subclass along.
class TDerivedProbe : public TProbeGraphic {
    LUMORA_CREATABLE_CLASS(TDerivedProbe, TProbeGraphic)
};

class PictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        TProbeGraphic::Fail = false;
        TProbeGraphic::LastFile.clear();
    }
    void TearDown() override
    {
        // Removes TDerivedProbe's registrations as well, since it descends from the probe. A test
        // that registers or removes any other class must restore the list itself, or the count
        // below fails.
        TPicture::UnregisterGraphicClass(TProbeGraphic::ClassInfo());
        ASSERT_EQ(TPicture::FileFormats().size(), 5u) << "a test left a registration behind";
    }
};

std::vector<std::string> Extensions()
{
    std::vector<std::string> out;
    for (const auto &f : TPicture::FileFormats())
        out.push_back(f.Extension);
    return out;
}

void WriteFile(const std::string &Name, const std::vector<uint8_t> &Bytes)
{
    TFileStream file(Name, fmCreate);
    file.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

// Returns the message of the expected exception. A load that succeeds yields a text no case
// expects, and an exception of another type escapes and fails the test.
std::string LoadError(TPicture &Picture, const std::string &Name)
{
    try {
        Picture.LoadFromFile(Name);
    } catch (const EInvalidGraphic &e) {
        return e.Message();
    }
    return "no EInvalidGraphic";
}

TEST_F(PictureTest, ThePlatformsFormatsComeFirstOldestFirst)
{
    const auto &formats = TPicture::FileFormats();
    ASSERT_EQ(formats.size(), 5u);
    EXPECT_EQ(Extensions(), (std::vector<std::string>{"wmf", "emf", "ico", "cur", "bmp"}));
    EXPECT_EQ(formats[0].GraphicClass, TMetafile::ClassInfo());
    EXPECT_EQ(formats[1].GraphicClass, TMetafile::ClassInfo());
    // A cursor file is an icon file with another type word.
    EXPECT_EQ(formats[2].GraphicClass, TIcon::ClassInfo());
    EXPECT_EQ(formats[3].GraphicClass, TIcon::ClassInfo());
    EXPECT_EQ(formats[4].GraphicClass, TBitmap::ClassInfo());
    EXPECT_EQ(TPicture::FindGraphicClassWithFileExt("cur"), TIcon::ClassInfo());
    EXPECT_EQ(TPicture::FindGraphicClassWithFileExt("png"), nullptr);
}

TEST_F(PictureTest, TheLatestRegistrationOfAnExtensionWins)
{
    TPicture picture;
    TPicture::RegisterFileFormat("bmp", "Probe", TProbeGraphic::ClassInfo());
    // The upper-case extension finds the lower-case registration, while the graphic receives the
    // name unchanged.
    picture.LoadFromFile("folder/x.BMP");
    EXPECT_EQ(picture.Graphic()->ClassType(), TProbeGraphic::ClassInfo());
    EXPECT_EQ(TProbeGraphic::LastFile, "folder/x.BMP");

    // The extension is stored in lower case and the entry goes to the end of the list. The earlier
    // "bmp" entries stay behind it, which is why the platform's own one takes effect again once
    // both probes are gone.
    TPicture::RegisterFileFormat("BMP", "Derived probe", TDerivedProbe::ClassInfo());
    EXPECT_EQ(TPicture::FileFormats().back().Extension, "bmp");
    EXPECT_EQ(TPicture::FileFormats().back().Description, "Derived probe");
    picture.LoadFromFile("x.bmp");
    EXPECT_EQ(picture.Graphic()->ClassType(), TDerivedProbe::ClassInfo());
    EXPECT_EQ(TPicture::FindGraphicClassWithFileExt("bmp"), TDerivedProbe::ClassInfo());

    // Without them the platform's bitmap is back, and it opens the file.
    TPicture::UnregisterGraphicClass(TProbeGraphic::ClassInfo());
    // A probe would have accepted this missing file, so the open error shows that a class which
    // really reads files was chosen.
    EXPECT_THROW(picture.LoadFromFile("picture_test_missing.bmp"), EFOpenError);
}

TEST_F(PictureTest, UnregisteringAClassDropsItsSubclassesToo)
{
    TPicture::RegisterFileFormat("p1", "", TProbeGraphic::ClassInfo());
    TPicture::RegisterFileFormat("p2", "", TDerivedProbe::ClassInfo());
    TPicture::RegisterFileFormat("p3", "", TProbeGraphic::ClassInfo());
    TPicture::RegisterFileFormat("p4", "", TBitmap::ClassInfo());

    // Removing the subclass leaves its base alone: p2 goes, p1 and p3 stay.
    TPicture::UnregisterGraphicClass(TDerivedProbe::ClassInfo());
    EXPECT_EQ(Extensions(), (std::vector<std::string>{"wmf", "emf", "ico", "cur", "bmp", "p1", "p3", "p4"}));
    // Registered again so that the next call has a subclass entry to remove along with p1 and p3.
    TPicture::RegisterFileFormat("p2", "", TDerivedProbe::ClassInfo());
    TPicture::UnregisterGraphicClass(TProbeGraphic::ClassInfo());
    EXPECT_EQ(Extensions(), (std::vector<std::string>{"wmf", "emf", "ico", "cur", "bmp", "p4"}));
    // A null class matches nothing, so the six entries stay.
    TPicture::UnregisterGraphicClass(nullptr);
    EXPECT_EQ(Extensions().size(), 6u);

    // Takes p4 and the platform's own "bmp" entry alike, as both name TBitmap.
    TPicture::UnregisterGraphicClass(TBitmap::ClassInfo());
    EXPECT_EQ(Extensions(), (std::vector<std::string>{"wmf", "emf", "ico", "cur"}));
    // The registry outlives the test, so the entry must be put back. Appended after "cur", it
    // restores both the count TearDown checks and the order the first test expects.
    TPicture::RegisterFileFormat("bmp", "Bitmaps", TBitmap::ClassInfo());
}

TEST_F(PictureTest, AnExtensionWithoutARegistrationIsNamedInTheError)
{
    // The extension is what follows the last dot of the last path part: "a.b.JPEG" gives "jpeg",
    // and the dot in the folder "pics.bmp" does not count. No dot and a trailing dot both give an
    // empty extension. The full-width letters keep their case in the message.
    const struct {
        const char *File, *Message;
    } cases[] = {
        {"picture.xyz", "拡張子 .xyz の画像形式は処理できません"},
        {"a.b.JPEG", "拡張子 .jpeg の画像形式は処理できません"},
        {"picture", "拡張子 . の画像形式は処理できません"},
        {"picture.", "拡張子 . の画像形式は処理できません"},
        {"pics.bmp/picture", "拡張子 . の画像形式は処理できません"},
        {"写真.ＢＭＰ", "拡張子 .ＢＭＰ の画像形式は処理できません"},
    };
    TPicture picture;
    for (const auto &c : cases)
        EXPECT_EQ(LoadError(picture, c.File), c.Message) << c.File;
    EXPECT_EQ(picture.Graphic(), nullptr);
}

TEST_F(PictureTest, AnEmptyExtensionCanBeRegistered)
{
    TPicture::RegisterFileFormat("", "", TProbeGraphic::ClassInfo());
    TPicture picture;
    picture.LoadFromFile("README");
    EXPECT_EQ(picture.Graphic()->ClassType(), TProbeGraphic::ClassInfo());
}

TEST_F(PictureTest, AFailedLoadKeepsTheDisplayedGraphic)
{
    TPicture::RegisterFileFormat("prb", "", TProbeGraphic::ClassInfo());
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject *Sender) {
        EXPECT_EQ(Sender, &picture);
        ++changes;
    };
    picture.LoadFromFile("first.prb");
    // The probe calls Changed while it loads, yet the picture announces just one change for the
    // whole load.
    EXPECT_EQ(changes, 1);
    TGraphic *shown = picture.Graphic();
    EXPECT_EQ(picture.Width(), 9);
    EXPECT_EQ(picture.Height(), 4);

    // Two ways to fail: here the class is found and its load throws, further down no class is
    // found at all. Both must leave the same object on display, hence the pointer comparison, and
    // announce no change.
    TProbeGraphic::Fail = true;
    EXPECT_EQ(LoadError(picture, "second.prb"), "probe failed");
    EXPECT_EQ(picture.Graphic(), shown);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(LoadError(picture, "third.unknown"), "拡張子 .unknown の画像形式は処理できません");
    EXPECT_EQ(picture.Graphic(), shown);

    // The displayed graphic's own changes reach the picture.
    shown->Changed(shown);
    EXPECT_EQ(changes, 2);
}

TEST_F(PictureTest, ALoadingGraphicReportsProgressThroughThePicture)
{
    TPicture::RegisterFileFormat("prb", "", TProbeGraphic::ClassInfo());
    TPicture picture;
    std::vector<std::string> reports;
    TObject *sender = nullptr;
    picture.OnProgress = [&](TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                             const TRect &R, const std::string &Msg) {
        sender = Sender;
        EXPECT_EQ(Stage, TProgressStage::psRunning);
        EXPECT_EQ(PercentDone, 50);
        EXPECT_FALSE(RedrawNow);
        EXPECT_EQ(R, (TRect{0, 0, 9, 4}));
        reports.push_back(Msg);
    };
    picture.LoadFromFile("x.prb");
    EXPECT_EQ(reports, std::vector<std::string>{"probing"});
    // The sender is the loading graphic, not the picture. It can be compared only now, because the
    // new graphic is on display only once its load has succeeded.
    EXPECT_EQ(sender, picture.Graphic());
}

// Nobody to hear a load: the graphic reports to no one while it loads (a
// plug-in in a runner is then answered there), and once shown it reaches a
// handler set later.
TEST_F(PictureTest, ALoadNobodyHearsHasNoHandlerButTheShownGraphicReachesALaterOne)
{
    TPicture::RegisterFileFormat("prb", "", TProbeGraphic::ClassInfo());
    TPicture picture;
    picture.LoadFromFile("x.prb");
    EXPECT_FALSE(TProbeGraphic::Heard);
    std::vector<std::string> reports;
    picture.OnProgress = [&](TObject *, TProgressStage, uint8_t, bool, const TRect &, const std::string &Msg) {
        reports.push_back(Msg);
    };
    picture.LoadFromFile("y.prb");
    EXPECT_TRUE(TProbeGraphic::Heard);
    ASSERT_NE(picture.Graphic(), nullptr);
    ASSERT_TRUE(picture.Graphic()->OnProgress);
    picture.Graphic()->OnProgress(picture.Graphic(), TProgressStage::psRunning, 7, false, TRect{}, "later");
    EXPECT_EQ(reports, (std::vector<std::string>{"probing", "later"}));
}

TEST_F(PictureTest, SetGraphicTakesTheGraphicOver)
{
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject *) { ++changes; };
    auto graphic = std::make_unique<TProbeGraphic>();
    // Loaded before the picture has it, so this change goes unheard and the count still starts at
    // 0.
    graphic->LoadFromFile("x");
    TGraphic *raw = graphic.get();
    picture.SetGraphic(std::move(graphic));
    EXPECT_EQ(picture.Graphic(), raw);
    EXPECT_EQ(picture.Width(), 9);
    EXPECT_EQ(changes, 1);
    raw->Changed(raw);
    EXPECT_EQ(changes, 2);
    // The picture owned the graphic, so raw must not be used from here on. Clearing counts as a
    // change, the third.
    picture.SetGraphic(nullptr);
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(changes, 3);
}

TEST_F(PictureTest, OnlyGraphicClassesCanBeRegistered)
{
    // Refused for no class at all and for a class that is not a graphic. Neither attempt may leave
    // an entry behind.
    EXPECT_THROW(TPicture::RegisterFileFormat("x", "", nullptr), EInvalidGraphicOperation);
    EXPECT_THROW(TPicture::RegisterFileFormat("x", "", TMemoryStream::ClassInfo()), EInvalidGraphicOperation);
    EXPECT_EQ(TPicture::FileFormats().size(), 5u);
}

TEST_F(PictureTest, LoadsBitmapsIconsAndExplainsMetafiles)
{
    bmptest::Bmp bmp;
    // Fits the 3 by 2, 24-bit defaults of Bmp. Each row takes 9 bytes padded to 12, so the pixels
    // are 24 bytes and the file 14 + 40 + 24 = 78.
    bmp.Pixels = bmptest::PackRows(3, 2, 24, {1, 2, 3, 4, 5, 6});
    WriteFile("picture_test.bmp", bmp.Build());
    TPicture picture;
    picture.LoadFromFile("picture_test.bmp");
    EXPECT_EQ(picture.Graphic()->ClassType(), TBitmap::ClassInfo());
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);

    WriteFile("picture_test.wmf", {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(LoadError(picture, "picture_test.wmf"), "メタファイルの表示には対応していません");
    WriteFile("picture_test.emf", {1, 2, 3});
    EXPECT_EQ(LoadError(picture, "picture_test.emf"), "メタファイルが無効です");
    // Neither failed metafile load has displaced the bitmap, which is then saved and read back.
    EXPECT_EQ(picture.Graphic()->ClassType(), TBitmap::ClassInfo());

    picture.SaveToFile("picture_test_saved.bmp");
    TBitmap saved;
    saved.LoadFromFile("picture_test_saved.bmp");
    EXPECT_EQ(saved.Width(), 3);
}

TEST(Graphic, ChangesMarkItModifiedAndReachOnChange)
{
    TProbeGraphic graphic;
    std::vector<TObject *> senders;
    graphic.OnChange = [&](TObject *Sender) { senders.push_back(Sender); };
    EXPECT_FALSE(graphic.Modified());
    // The sender given is null, but the handler receives the graphic itself. The list below has
    // two entries, from Changed and SetModified(true); SetModified(false) notifies nobody.
    graphic.Changed(nullptr);
    EXPECT_TRUE(graphic.Modified());
    graphic.SetModified(false);
    EXPECT_FALSE(graphic.Modified());
    graphic.SetModified(true);
    EXPECT_TRUE(graphic.Modified());
    EXPECT_EQ(senders, (std::vector<TObject *>{&graphic, &graphic}));

    // Without a handler a progress report goes nowhere, and nothing breaks.
    graphic.Progress(&graphic, TProgressStage::psEnding, 100, true, TRect{}, "done");
    EXPECT_THROW(graphic.Assign(&graphic), EConvertError);
}

TEST(Graphic, SaveToFileLeavesTheOldFileWhenTheGraphicCannotSave)
{
    class TBroken : public TProbeGraphic {
    public:
        void SaveToStream(TStream &Stream) override
        {
            // Bytes are written before the exception, so a save straight into the target would
            // already have damaged it. The three old bytes must survive.
            Stream.WriteBuffer("partial", 7);
            throw EInvalidGraphic("cannot save");
        }
    } broken;
    WriteFile("graphic_test_keep.bin", {1, 2, 3});
    EXPECT_THROW(broken.SaveToFile("graphic_test_keep.bin"), EInvalidGraphic);
    TMemoryStream kept;
    kept.LoadFromFile("graphic_test_keep.bin");
    ASSERT_EQ(kept.Size(), 3);
    EXPECT_EQ(static_cast<const uint8_t *>(kept.Memory())[2], 3);
}

TEST(Metafile, RecognisesEachKindButCannotShowIt)
{
    // The first three heads are recognised, the last three are not. The final one is a near miss:
    // it differs from the second head's first six bytes only in the last, 2 instead of 3.
    const struct {
        std::vector<uint8_t> Head;
        const char *Message;
    } cases[] = {
        {{0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, "メタファイルの表示には対応していません"},
        {{1, 0, 9, 0, 0, 3, 0, 0}, "メタファイルの表示には対応していません"},
        {{2, 0, 9, 0, 0, 1}, "メタファイルの表示には対応していません"},
        {{}, "メタファイルが無効です"},
        {{'B', 'M', 0, 0}, "メタファイルが無効です"},
        {{1, 0, 9, 0, 0, 2}, "メタファイルが無効です"},
    };
    // 44 bytes is the least that holds the four-character mark at offset 40.
    std::vector<uint8_t> emf(44, 0);
    emf[0] = 1;
    std::memcpy(emf.data() + 40, " EMF", 4);
    TMemoryStream stream;
    bmptest::Fill(stream, emf);
    TMetafile metafile;
    try {
        metafile.LoadFromStream(stream);
        // FAIL leaves the test at once, whereas ADD_FAILURE in the loop below lets the remaining
        // cases run.
        FAIL();
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.Message(), "メタファイルの表示には対応していません");
    }
    for (const auto &c : cases) {
        bmptest::Fill(stream, c.Head);
        try {
            metafile.LoadFromStream(stream);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic &e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // One object went through all seven failed loads and must still hold nothing.
    EXPECT_TRUE(metafile.Empty());
}

}  // namespace
