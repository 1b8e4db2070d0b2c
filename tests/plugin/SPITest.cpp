/*
 * Exercises single plug-in modules: the class CreateSPI builds from the version a library reports,
 * the errors for files and exports that do not fit, and what TSPI and TInSPI pass between caller
 * and library. CreateSPI first builds a plain TSPI as a probe to read the version, then builds the
 * real class, so a library can be opened and read twice for one result. Several tests compare
 * LoadedSPIModuleCount before and after, or ask IsMapped, so that a library left open fails the
 * test that left it. The parameterised suites join a case struct, a test body and a value list.
 */
#include <gtest/gtest.h>

#include <array>

#include "Fixtures.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "plugin/SPI.h"

namespace {

// Gives the whole text expected of ESPIInvalidAPI, so the tests pin the order as well as the
// names: the export comes first, then the library's path in square brackets.
std::string InvalidAPIMessage(const std::string &Export, const std::string &Path)
{
    return Export + "は[" + Path + "]では使えないSusie Plugin APIです";
}

// Names each case after its fixture, in test names and failure messages.
template <class Case> std::string FixtureName(const testing::TestParamInfo<Case> &Info)
{
    return Info.param.Fixture;
}

// Class is compared with ClassType() for equality, so a derived class would not pass for its base.
// APIVersion is compared as exact text: the trailing blank in "00IN " and the lower case in "00in"
// both matter and both lead to plain TSPI.
struct VersionCase {
    const char *Fixture;
    TClass Class;
    const char *APIVersion;
};
// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const VersionCase &C, std::ostream *Os) { *Os << C.Fixture; }

class ClassByVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ClassByVersion, CreateSPIBuildsTheClassTheVersionNames)
{
    const VersionCase &c = GetParam();
    // The count covers the whole process, so the tests compare it with its value at the start
    // instead of expecting a fixed number.
    const int before = LoadedSPIModuleCount();
    {
        // The inner block ends the module's life before the last count is taken. Outside it the
        // library would still be held there.
        std::unique_ptr<TSPI> spi = CreateSPI(FixtureSPI(c.Fixture));
        ASSERT_NE(spi, nullptr);
        EXPECT_EQ(spi->ClassType(), c.Class) << spi->ClassName();
        EXPECT_EQ(spi->APIVersion(), c.APIVersion);
        EXPECT_NE(spi->Handle(), nullptr);
        // The probe is gone; only the result holds the library.
        EXPECT_EQ(LoadedSPIModuleCount(), before + 1);
    }
    EXPECT_EQ(LoadedSPIModuleCount(), before);
}

// The odd versions come from fixtures without GetPicture: as plain TSPI they
// must not be checked as import plug-ins.
INSTANTIATE_TEST_SUITE_P(Versions, ClassByVersion,
                         testing::Values(VersionCase{"in_fx", TInSPI::ClassInfo(), "00IN"},
                                         VersionCase{"am_full", TAmSPI::ClassInfo(), "00AM"},
                                         VersionCase{"xn", TXnSPI::ClassInfo(), "00XN"},
                                         VersionCase{"other_version", TSPI::ClassInfo(), "00ZZ"},
                                         VersionCase{"lower_version", TSPI::ClassInfo(), "00in"},
                                         VersionCase{"blank_version", TSPI::ClassInfo(), "00IN "},
                                         VersionCase{"empty_version", TSPI::ClassInfo(), ""},
                                         VersionCase{"no_version", TSPI::ClassInfo(), ""}),
                         FixtureName<VersionCase>);

// Export is the one name the message must carry, even when the fixture lacks more than that one.
struct MissingCase {
    const char *Fixture;
    const char *Export;
};
void PrintTo(const MissingCase &C, std::ostream *Os) { *Os << C.Fixture; }

class MissingExport : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingExport, IsNamedWithTheFullPathAndNothingStaysLoaded)
{
    const MissingCase &c = GetParam();
    TCurrentDirGuard cwd;
    TPluginFolder folder;
    const std::string path = folder.Place(c.Fixture, "plugin.spi");
    const int before = LoadedSPIModuleCount();
    // A relative path: the message names the library's full path all the same.
    SetCurrentDir(folder.Path());
    try {
        // Only an exception passes here. A nullptr, which is CreateSPI's answer to a file that
        // cannot be loaded, would run on into FAIL, so the two kinds of failure stay apart.
        CreateSPI("./plugin.spi");
        FAIL() << "no ESPIInvalidAPI";
    } catch (const ESPIInvalidAPI &e) {
        EXPECT_EQ(e.Message(), InvalidAPIMessage(c.Export, path));
    }
    // When a constructor throws, the destructor of that object does not run. This count shows that
    // the library is released on that path too.
    EXPECT_EQ(LoadedSPIModuleCount(), before);
    EXPECT_FALSE(IsMapped(path));
}

// The order in which a class checks its exports is part of what is tested: changing it changes the
// name in the message where several are missing.
INSTANTIATE_TEST_SUITE_P(Exports, MissingExport,
                         testing::Values(MissingCase{"no_plugininfo", "GetPluginInfo"},
                                         MissingCase{"in_no_issupported", "IsSupported"},
                                         MissingCase{"in_no_pictureinfo", "GetPictureInfo"},
                                         MissingCase{"in_no_picture", "GetPicture"},
                                         // Several missing: the first in the class's order is named.
                                         MissingCase{"in_no_picture_calls", "GetPictureInfo"},
                                         MissingCase{"in_loader_only", "IsSupported"},
                                         MissingCase{"am_no_archive", "GetArchiveInfo"},
                                         MissingCase{"am_no_getfile", "GetFile"}),
                         FixtureName<MissingCase>);

// The same file passes as TSPI and fails as TInSPI, because the base class does not ask for
// GetPicture. The failure therefore comes in the second construction, when the probe has already
// opened the library once.
TEST(CreateSPI, ProbeIsFreedAndTheLibraryUnloadedWhenTheRealConstructionRaises)
{
    const std::string path = FixtureSPI("in_no_picture");
    const int before = LoadedSPIModuleCount();
    // The probe itself passes: the file is a plug-in, just not a whole 00IN one.
    {
        // The probe must be gone before CreateSPI runs. If it lived on, the library would stay
        // mapped whatever CreateSPI did, and the last check could not pass.
        TSPI probe(path);
        EXPECT_EQ(probe.APIVersion(), "00IN");
        EXPECT_TRUE(IsMapped(path)) << "the check below would not see a library that stayed";
    }
    EXPECT_THROW(CreateSPI(path), ESPIInvalidAPI);
    EXPECT_EQ(LoadedSPIModuleCount(), before);
    EXPECT_FALSE(IsMapped(path));
}

// Four kinds of path are tried: a fixture that is no library, an empty file, a name that does not
// exist and a folder with its delimiter. Each gives nullptr without an exception, whereas
// constructing TSPI or TInSPI directly on such a file raises ESPIFOpenErrorSPI.
TEST(CreateSPI, AFileThatIsNoLibraryGivesNone)
{
    TPluginFolder folder;
    const int before = LoadedSPIModuleCount();
    for (const std::string &path : {FixtureSPI("not_a_library"),
                                    folder.Write("empty.spi", ""), folder / "missing.spi",
                                    folder.Path() + "/"}) {
        SCOPED_TRACE(path);
        // Declared outside the macro so that the result can still be checked after EXPECT_NO_THROW
        // has closed its own block.
        std::unique_ptr<TSPI> spi;
        EXPECT_NO_THROW(spi = CreateSPI(path));
        EXPECT_EQ(spi, nullptr);
    }
    EXPECT_EQ(LoadedSPIModuleCount(), before);
}

// The expected text starts with the very string that was passed in. That differs from
// ESPIInvalidAPI, which names the full path of the library even when a relative one was given.
TEST(TSPI, ALoadFailureNamesThePathAsGiven)
{
    TPluginFolder folder;
    const std::string path = folder.Write("text.spi", "text");
    try {
        TInSPI spi(path);
        FAIL() << "no ESPIFOpenErrorSPI";
    } catch (const ESPIFOpenErrorSPI &e) {
        EXPECT_EQ(e.Message(), path + ":Susie Pluginがロードできませんでした");
    }
}

// SPIClass() gives a class reference whose Create builds that class, so the check that runs
// depends on the reference used: one file without GetPicture is accepted through TSPI and refused
// through TInSPI.
TEST(TSPI, ConstructionThroughAClassReferenceRunsThatClassesCheck)
{
    const std::string path = FixtureSPI("in_no_picture");
    std::unique_ptr<TSPI> plain = TSPI::SPIClass()->Create(path);
    EXPECT_EQ(plain->ClassType(), TSPI::ClassInfo());
    EXPECT_NO_THROW(plain->CheckAPI());
    try {
        TInSPI::SPIClass()->Create(path);
        FAIL() << "no ESPIInvalidAPI";
    } catch (const ESPIInvalidAPI &e) {
        EXPECT_EQ(e.Message(), InvalidAPIMessage("GetPicture", path));
    }
    EXPECT_EQ(TInSPI::SPIClass()->Class, TInSPI::ClassInfo());
    EXPECT_EQ(TAmSPI::SPIClass()->Create(FixtureSPI("am_full"))->ClassType(), TAmSPI::ClassInfo());
    EXPECT_EQ(TXnSPI::SPIClass()->Create(FixtureSPI("xn"))->ClassType(), TXnSPI::ClassInfo());
}

TEST(TSPI, CheckAPIIsTheCheckOfTheModulesClass)
{
    // An archive module knows nothing of GetPicture; its check still passes
    // through the base class reference.
    std::unique_ptr<TSPI> am = CreateSPI(FixtureSPI("am_full"));
    const TSPI &base = *am;
    EXPECT_NO_THROW(base.CheckAPI());
    // GetPreview is not part of the import check. A plug-in without it is still a whole TInSPI,
    // and only calling GetPreview raises.
    std::unique_ptr<TSPI> in = CreateSPI(FixtureSPI("in_no_preview"));
    EXPECT_NO_THROW(static_cast<const TSPI &>(*in).CheckAPI());
}

TEST(TSPI, FileNameIsTheLoadersFullPath)
{
    TCurrentDirGuard cwd;
    TPluginFolder folder;
    const std::string path = folder.Place("in_fx", "full.spi");
    // The current folder becomes the parent of the plug-in folder, so the relative path built next
    // leads back to the file. With a folder /t/ab it is "./ab/./full.spi", and FileName() must
    // give /t/ab/full.spi, without the dots.
    SetCurrentDir(folder / "..");
    const std::string relative = "./" + std::filesystem::path(folder.Path()).filename().string() +
                                 "/./full.spi";
    TInSPI spi(relative);
    EXPECT_EQ(spi.FileName(), path);
    EXPECT_EQ(spi.Title(), "Lumora test fixture");
}

// Asked holds the numbers given to GetPluginInfo, in order. 0 asks for the version and 1 for the
// title; from 2 on, an even number asks for an extension entry and the odd one after it for its
// description.
struct InfoCase {
    const char *Fixture;
    std::vector<std::string> Extensions;
    std::vector<std::string> Descriptions;
    std::vector<int32_t> Asked;
};
void PrintTo(const InfoCase &C, std::ostream *Os) { *Os << C.Fixture; }

class InformationStrings : public testing::TestWithParam<InfoCase> {};

TEST_P(InformationStrings, PairsAreReadUntilTheFirstMissingOne)
{
    const InfoCase &c = GetParam();
    // The log has to exist before the module, because the information is read during construction.
    TInfoLog log;
    TSPI spi(FixtureSPI(c.Fixture));
    EXPECT_EQ(spi.Extensions().Items(), c.Extensions);
    EXPECT_EQ(spi.Descriptions().Items(), c.Descriptions);
    EXPECT_EQ(log.Numbers(), c.Asked);
}

// in_multi has three pairs at 2 to 7, and the missing 8 ends the loop. in_unpaired stops at 3, and
// the entry without a description is dropped. In in_empty_entry an empty extension text still
// counts as an entry, so the pair at 4 and 5 is read as well.
INSTANTIATE_TEST_SUITE_P(
    Pairs, InformationStrings,
    testing::Values(InfoCase{"in_multi",
                             {"*.aaa;*.bbb", "*.ccc", "*.tar.gz;noext"},
                             {"First entry", "Second entry", "Third entry"},
                             {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                    InfoCase{"in_unpaired", {}, {}, {0, 1, 2, 3}},
                    InfoCase{"in_no_info", {}, {}, {0, 1, 2}},
                    InfoCase{"in_empty_entry", {"", "*.eee"}, {"Empty entry", "After the empty one"},
                             {0, 1, 2, 3, 4, 5, 6}}),
    FixtureName<InfoCase>);

// A missing version does not end the reading: the title, which is the next number, is still asked
// for and kept.
TEST(TSPI, APIVersionAndTitleStayEmptyWhenNotGiven)
{
    TSPI spi(FixtureSPI("no_version"));
    EXPECT_EQ(spi.APIVersion(), "");
    EXPECT_EQ(spi.Title(), "Lumora test fixture");
}

// TitleLength is the plug-in's own return value. It is passed on as it is, so it may be larger
// than the 255 bytes announced.
struct SloppyCase {
    const char *Fixture;
    int32_t TitleLength;
};
void PrintTo(const SloppyCase &C, std::ostream *Os) { *Os << C.Fixture; }

class SloppyPlugin : public testing::TestWithParam<SloppyCase> {};

// The plug-in strcpys its whole title into a buffer announced as 255 bytes:
// nothing past the caller's 256 bytes may change, and the text is cut to 255.
TEST_P(SloppyPlugin, WritesNothingPastTheAnnouncedLength)
{
    const SloppyCase &c = GetParam();
    TSPI spi(FixtureSPI(c.Fixture));
    EXPECT_EQ(spi.Title(), std::string(255, 'T'));

    // Both arrays sit in one struct so that an overrun from Buffer lands in Behind, where it can
    // be seen. The longer title has 4096 characters, which is well within the 8192 bytes there.
    struct {
        std::array<char, 256> Buffer;
        std::array<char, 8192> Behind;
    } frame{};
    // The fill is not zero, so that a stray terminator written past the buffer would show as well.
    frame.Behind.fill('\x5A');
    EXPECT_EQ(spi.GetPluginInfo(1, frame.Buffer.data(), 255), c.TitleLength);
    EXPECT_EQ(std::string(frame.Buffer.data(), 255), std::string(255, 'T'));
    // The announced length is one less than the buffer's size. That leaves index 255 for the
    // terminator behind the 255 characters of text.
    EXPECT_EQ(frame.Buffer[255], '\0');
    EXPECT_EQ(std::string(frame.Behind.data(), frame.Behind.size()), std::string(frame.Behind.size(), '\x5A'));
}

INSTANTIATE_TEST_SUITE_P(Titles, SloppyPlugin,
                         testing::Values(SloppyCase{"in_sloppy_300", 300}, SloppyCase{"in_sloppy_4096", 4096}),
                         FixtureName<SloppyCase>);

// The fixture has one pair, so one construction asks for 0 to 4, with 4 ending the loop. The probe
// and the real module each do this, which makes ten reads in all.
TEST(CreateSPI, ConstructsAPassingPluginTwice)
{
    TInfoLog log;
    std::unique_ptr<TSPI> spi = CreateSPI(FixtureSPI("in_jpeg"));
    const std::vector<int32_t> once = {0, 1, 2, 3, 4};
    std::vector<int32_t> twice = once;
    // The range comes from once and not from twice itself, because a vector must not be given its
    // own elements as the range to insert.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(log.Numbers(), twice);
}

// Such a plug-in never gives the missing answer that ends the loop, so the loop has a limit of
// 4096 pairs. The last entry kept has index 4095.
TEST(TSPI, APluginThatAnswersEveryNumberStillEndsThePairLoop)
{
    TSPI spi(FixtureSPI("in_endless"));
    EXPECT_EQ(spi.Extensions().Count(), 4096);
    EXPECT_EQ(spi.Descriptions().Count(), 4096);
    EXPECT_EQ(spi.Extensions()[4095], "*.end");
}

// The test uses this function for its address, which must reach the plug-in unchanged.
int32_t SPI_CALL IgnoreProgress(int32_t, int32_t, intptr_t)
{
    return 0;
}

TEST(TInSPI, GuardedCallsPassArgumentsAndResultsUnchanged)
{
    // Pointers are the same only in process; the decode tests see what a
    // runner passes on.
    if (!InProcess())
        GTEST_SKIP() << "the fixture's record of the call lives in its own memory";
    TInSPI spi(FixtureSPI("in_fx"));
    const char data[] = "picture data";
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    PictureInfo record{};
    const SPI_PROGRESS progress = IgnoreProgress;
    // Values that need every bit of a pointer-sized field.
    const bool wide = sizeof(intptr_t) == 8;
    // 0x1234567890 does not fit in 32 bits: cut down, it would arrive as 0x34567890 and the
    // comparison would fail. The length below is also above 4294967295 where pointers have 64
    // bits. It is there to be compared and is not the size of data.
    const intptr_t user = static_cast<intptr_t>(wide ? 0x1234567890LL : 0x12345678LL);
    const intptr_t length = static_cast<intptr_t>(wide ? 123456789012LL : 1234567890LL);

    EXPECT_EQ(spi.GetPictureInfo(data, length, 1, &record), 41);
    EXPECT_STREQ(LastCall(spi).Name, "GetPictureInfo");
    EXPECT_EQ(LastCall(spi).Buf, data);
    EXPECT_EQ(LastCall(spi).Len, length);
    EXPECT_EQ(LastCall(spi).Flag, 1u);
    EXPECT_EQ(LastCall(spi).Info, &record);

    using TPictureCall = int32_t (TInSPI::*)(const char *, intptr_t, uint32_t, HLOCAL *, HLOCAL *, SPI_PROGRESS,
                                             intptr_t) const;
    const std::array<std::tuple<TPictureCall, const char *, int32_t>, 2> calls = {
        std::make_tuple(&TInSPI::GetPicture, "GetPicture", 42),
        std::make_tuple(&TInSPI::GetPreview, "GetPreview", 43)};
    // Both functions have the same signature, so one loop calls them through a member pointer.
    // Their different results, 42 and 43, show a call that went to the wrong export.
    for (const auto &[call, name, result] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ((spi.*call)(data, 128, 0, &info, &bits, progress, user), result);
        EXPECT_STREQ(LastCall(spi).Name, name);
        EXPECT_EQ(LastCall(spi).Buf, data);
        EXPECT_EQ(LastCall(spi).Len, 128);
        EXPECT_EQ(LastCall(spi).Flag, 0u);
        EXPECT_EQ(LastCall(spi).InfoHandle, &info);
        EXPECT_EQ(LastCall(spi).BitsHandle, &bits);
        EXPECT_EQ(LastCall(spi).Progress, progress);
        EXPECT_EQ(LastCall(spi).UserData, user);
    }

    std::array<char, 2048> head{};
    EXPECT_EQ(spi.IsSupported("x.jpg", head.data()), 44);
    EXPECT_STREQ(LastCall(spi).FileName, "x.jpg");
    EXPECT_EQ(LastCall(spi).Head, head.data());

    std::array<char, 256> buffer{};
    EXPECT_EQ(spi.GetPluginInfo(1, buffer.data(), 255), 19);
    EXPECT_STREQ(buffer.data(), "Lumora test fixture");
}

TEST(TInSPI, GetPreviewWithoutTheExportRaises)
{
    const std::string path = FixtureSPI("in_no_preview");
    std::unique_ptr<TSPI> spi = CreateSPI(path);
    // This has to be a fatal check, since the static_cast after it is valid only for a TInSPI.
    ASSERT_EQ(spi->ClassType(), TInSPI::ClassInfo());
    auto &in = static_cast<TInSPI &>(*spi);
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    try {
        in.GetPreview("x", 0, 0, &info, &bits, nullptr, 0);
        FAIL() << "no ESPIInvalidAPI";
    } catch (const ESPIInvalidAPI &e) {
        EXPECT_EQ(e.Message(), InvalidAPIMessage("GetPreview", path));
    }
    // The failed GetPreview leaves the module usable: its other calls still reach the library.
    EXPECT_EQ(in.GetPicture("x", 0, 0, &info, &bits, nullptr, 0), 42);
}

TEST(TSPI, FreeingEveryModuleUnloadsEveryLibrary)
{
    const int before = LoadedSPIModuleCount();
    {
        std::vector<std::unique_ptr<TSPI>> modules;
        // in_fx is in the list twice on purpose. Two modules on one file count as two, which makes
        // six, and the file is unmapped only when both are gone.
        for (const char *name : {"in_fx", "in_jpeg", "am_full", "xn", "other_version", "in_fx"})
            modules.push_back(CreateSPI(FixtureSPI(name)));
        EXPECT_EQ(LoadedSPIModuleCount(), before + 6);
    }
    EXPECT_EQ(LoadedSPIModuleCount(), before);
    EXPECT_FALSE(IsMapped(FixtureSPI("in_fx")));
}

} // namespace
