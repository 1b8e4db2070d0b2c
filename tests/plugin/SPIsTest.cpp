/*
 * Runs TSPIs, the plug-in collection, against folders, registry texts and handlers that each test
 * sets up for itself. A search lists a folder, offers each file name to OnSearching, loads the
 * file, offers the module to OnSearch and registers an import plug-in's patterns through
 * OnPictureRegister; a module that gets through is kept. The live instance, the default graphic
 * class and the list of picture formats belong to the whole process, so SPIsTest saves or measures
 * them in SetUp, and TearDown expects no instance and no extra library. Tests without a handler
 * check the same path through Count, IndexOf and Registered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "Fixtures.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Picture.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/FileNames.h"
#include "plugin/SPIs.h"
#include "tests/common/NullGraphic.h"
#include "tests/common/TestSystem.h"
#include "tests/common/UserRegistry.h"

namespace {

// Two graphic classes to register under; they are never instantiated.
class TGraphicA : public TNullGraphic {
    LUMORA_CLASS(TGraphicA, TNullGraphic)
};

class TGraphicB : public TGraphicA {
    LUMORA_CLASS(TGraphicB, TGraphicA)
};

using TRegistration = std::tuple<std::string, std::string, TGraphicClass>;

// The message carries the index that was asked for, negative ones included: -1 ends the text with
// (-1).
std::string ListIndexMessage(int Index)
{
    return "リストのインデックスが範囲を超えています (" + std::to_string(Index) + ")";
}

// Gives the current user's registry a Susie key of the test's own and keeps
// every test's registrations, live instance and default class apart.
class SPIsTest : public testing::Test {
protected:
    // A live instance left from elsewhere would make every further TSPIs outside design mode
    // throw, so the test stops here if there is one. The format list is only measured, because
    // registrations outlive the plug-ins that made them.
    void SetUp() override
    {
        ASSERT_EQ(GlobalSPIs(), nullptr);
        savedDefault_ = TSPIs::DefaultGraphicClass();
        TSPIs::SetDefaultGraphicClass(TGraphicA::ClassInfo());
        formatsBefore_ = TPicture::FileFormats().size();
        librariesBefore_ = LoadedSPIModuleCount();
    }

    // This runs after the test body's locals are destroyed, so collections and modules held there
    // must have released their libraries by now.
    void TearDown() override
    {
        TSPIs::SetDefaultGraphicClass(savedDefault_);
        EXPECT_EQ(GlobalSPIs(), nullptr);
        EXPECT_EQ(LoadedSPIModuleCount(), librariesBefore_) << "a library outlived its module";
    }

    // Susie's plug-in folder as the registry names it: Line is the value
    // line, or none for no key.
    void WriteSusieKey(const std::optional<std::string> &Line)
    {
        // The text starts with another key that has a "Path" of its own. A reader that looked for
        // the value without regard to its key would pick up /nowhere.
        std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Path\"=\"/nowhere\"\n\n";
        if (Line)
            text += "[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n" + *Line + "\n";
        registry_.Write(text);
    }
    void WriteSusiePath(const std::string &Folder) { WriteSusieKey("\"Path\"=\"" + Folder + "\""); }

    // The registrations made since the test began, oldest first.
    std::vector<TRegistration> Registered() const
    {
        // New formats are appended, so the ones this test made start at the index noted in SetUp.
        std::vector<TRegistration> out;
        const auto &formats = TPicture::FileFormats();
        for (size_t i = formatsBefore_; i < formats.size(); ++i)
            out.emplace_back(formats[i].Extension, formats[i].Description, formats[i].GraphicClass);
        return out;
    }

    // The result has no owner and is the live instance until the pointer lets go of it, so a test
    // can hold only one at a time. With Options 0 no standard folder is chosen, and the tests then
    // search with masks that name a folder.
    static std::unique_ptr<TSPIs> Collection(TSPISearchOptions Options)
    {
        auto spis = std::make_unique<TSPIs>(nullptr);
        spis->SearchOptions = Options;
        return spis;
    }

    // The plug-ins' file names in collection order.
    static std::vector<std::string> Names(const TSPIs &Spis)
    {
        std::vector<std::string> names;
        for (int i = 0; i < Spis.Count(); ++i)
            names.push_back(ExtractFileName(Spis.Items(i)->FileName()));
        return names;
    }

    int LoadedSinceStart() const { return LoadedSPIModuleCount() - librariesBefore_; }

    // As members, both exist before SetUp and last until after TearDown, so they cover the whole
    // test body.
    TUserRegistry registry_;
    TCurrentDirGuard cwd_;

private:
    TGraphicClass savedDefault_ = nullptr;
    size_t formatsBefore_ = 0;
    int librariesBefore_ = 0;
};

TEST_F(SPIsTest, ConstructionSetsTheDefaults)
{
    TSPIs spis(nullptr);
    EXPECT_EQ(GlobalSPIs(), &spis);
    EXPECT_EQ(spis.SearchOptions, SearchOption(spsSusieDir) | SearchOption(spsAppDir));
    EXPECT_TRUE(spis.AutoSearch);
    EXPECT_TRUE(spis.MacBinary);
    EXPECT_FALSE(spis.GraphicPreview);
    EXPECT_EQ(spis.GraphicForcedLoader, nullptr);
    EXPECT_FALSE(spis.OnSearch);
    EXPECT_FALSE(spis.OnSearching);
    EXPECT_FALSE(spis.OnPictureRegister);
    EXPECT_EQ(spis.Count(), 0);
}

TEST_F(SPIsTest, OnlyOneLiveInstanceOutsideDesignMode)
{
    {
        TSPIs first(nullptr);
        try {
            // The constructor that throws must not touch the live instance: GlobalSPIs() still has
            // to give the first one.
            TSPIs second(nullptr);
            FAIL() << "no ESPIDupCreateSPIs";
        } catch (const ESPIDupCreateSPIs &e) {
            EXPECT_EQ(e.Message(), "TSPIs は複数生成できません");
        }
        EXPECT_EQ(GlobalSPIs(), &first);
        // The refused instance leaves its owner again.
        TComponent owner(nullptr);
        EXPECT_THROW(new TSPIs(&owner), ESPIDupCreateSPIs);
        // If the refused instance stayed in the owner's list, the owner would later free an object
        // that was never finished.
        EXPECT_EQ(owner.ComponentCount(), 0);
        EXPECT_EQ(GlobalSPIs(), &first);

        TComponent designer(nullptr);
        // The state has to be set before the component is created, since the new TSPIs is checked
        // right after its construction to be in design mode. In that state a second instance is
        // allowed and does not become the live one.
        designer.SetDesigning(true);
        auto *designed = new TSPIs(&designer);
        EXPECT_TRUE(designed->Designing());
        EXPECT_EQ(GlobalSPIs(), &first);
        // The owner frees its component; the live instance stays.
    }
    EXPECT_EQ(GlobalSPIs(), nullptr);
    TSPIs again(nullptr);
    EXPECT_EQ(GlobalSPIs(), &again);
}

// Registered lists extension and description in the order of registration, which is not the order
// in the plug-in's own text.
struct RegistrationCase {
    const char *Fixture;
    std::vector<std::pair<std::string, std::string>> Registered;
};
void PrintTo(const RegistrationCase &C, std::ostream *Os) { *Os << C.Fixture; }

class Registration : public SPIsTest, public testing::WithParamInterface<RegistrationCase> {};

// The plug-in is given straight to Add, so this also shows that registering belongs to Add and
// needs no search.
TEST_P(Registration, PatternsAreRegisteredFromTheLastToTheFirst)
{
    TSPIs spis(nullptr);
    spis.Add(CreateSPI(FixtureSPI(GetParam().Fixture)));
    std::vector<TRegistration> expected;
    for (const auto &[ext, description] : GetParam().Registered)
        expected.emplace_back(ext, description, TGraphicA::ClassInfo());
    EXPECT_EQ(Registered(), expected);
}

// Entries go forward and the patterns in one entry go backward: "*.aaa;*.bbb", "*.ccc" and
// "*.tar.gz;noext" become bbb, aaa, ccc, noext, tar.gz. The leading "*." is dropped and everything
// after it is kept, so tar.gz stays whole. A separator at the end gives an empty extension that is
// registered, while an entry that is empty altogether registers nothing.
INSTANTIATE_TEST_SUITE_P(
    Entries, Registration,
    testing::Values(
        RegistrationCase{"in_jpeg", {{"jpe", "JPEG images"}, {"jpeg", "JPEG images"}, {"jpg", "JPEG images"}}},
        RegistrationCase{"in_trailing", {{"", "Trailing separator"}, {"jpg", "Trailing separator"}}},
        RegistrationCase{"in_multi",
                         {{"bbb", "First entry"},
                          {"aaa", "First entry"},
                          {"ccc", "Second entry"},
                          {"noext", "Third entry"},
                          {"tar.gz", "Third entry"}}},
        RegistrationCase{"in_empty_entry", {{"eee", "After the empty one"}}}),
    [](const testing::TestParamInfo<RegistrationCase> &Info) { return std::string(Info.param.Fixture); });

TEST_F(SPIsTest, AHandlersClassHoldsForTheRestOfItsEntryOnly)
{
    TSPIs spis(nullptr);
    std::unique_ptr<TSPI> spi = CreateSPI(FixtureSPI("in_multi"));
    // The plain pointer is taken before the module moves into the collection, so that the handler
    // can compare it.
    TSPI *module = spi.get();
    std::vector<TRegistration> offered;
    spis.OnPictureRegister = [&](TObject *Sender, TInSPI *ASPI, const std::string &AExtension,
                                 const std::string &ADescription, TGraphicClass &AGraphicClass) {
        EXPECT_EQ(Sender, &spis);
        EXPECT_EQ(ASPI, module);
        offered.emplace_back(AExtension, ADescription, AGraphicClass);
        // A null class keeps a pattern from being registered, and it holds for the patterns still
        // to come in the entry. aaa is therefore offered with null and left out as well, and ccc
        // starts again with the default class.
        if (AExtension == "bbb")
            AGraphicClass = nullptr;
        if (AExtension == "noext")
            AGraphicClass = TGraphicB::ClassInfo();
    };
    spis.Add(std::move(spi));

    const TGraphicClass a = TGraphicA::ClassInfo();
    const TGraphicClass b = TGraphicB::ClassInfo();
    // noext is offered with the default, because the handler changes it only after this record is
    // made. tar.gz comes next in the same entry and already arrives with TGraphicB.
    EXPECT_EQ(offered, (std::vector<TRegistration>{{"bbb", "First entry", a},
                                                   {"aaa", "First entry", nullptr},
                                                   {"ccc", "Second entry", a},
                                                   {"noext", "Third entry", a},
                                                   {"tar.gz", "Third entry", b}}));
    EXPECT_EQ(Registered(), (std::vector<TRegistration>{
                                {"ccc", "Second entry", a}, {"noext", "Third entry", b}, {"tar.gz", "Third entry", b}}));
}

// Without a default the class offered is null, which is the same case as a handler clearing it:
// the pattern is skipped, but the plug-in stays in the collection.
TEST_F(SPIsTest, WithoutADefaultClassPluginsAreCollectedButNothingIsRegistered)
{
    TSPIs::SetDefaultGraphicClass(nullptr);
    TSPIs spis(nullptr);
    spis.Add(CreateSPI(FixtureSPI("in_jpeg")));
    EXPECT_EQ(spis.Count(), 1);
    EXPECT_TRUE(Registered().empty());
}

// The parameter is a fixture whose class is not TInSPI. Only import plug-ins offer their patterns,
// so the handler must not even be asked.
class NonImport : public SPIsTest, public testing::WithParamInterface<const char *> {};

TEST_P(NonImport, IsCollectedAndRegistersNothing)
{
    TSPIs spis(nullptr);
    bool asked = false;
    spis.OnPictureRegister = [&](TObject *, TInSPI *, const std::string &, const std::string &, TGraphicClass &) {
        asked = true;
    };
    TPluginFolder folder;
    folder.Place(GetParam(), "plugin.spi");
    spis.Search(folder / "*.spi");
    ASSERT_EQ(spis.Count(), 1);
    EXPECT_FALSE(spis.Items(0)->InheritsFrom(TInSPI::ClassInfo()));
    // Their information is read all the same: the pattern is there, it is just not registered.
    EXPECT_EQ(spis.Items(0)->Extensions().Items(), std::vector<std::string>{"*.jpg"});
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Registered().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonImport, testing::Values("am_full", "xn", "other_version"));

TEST_F(SPIsTest, InDesignModeNothingIsRegistered)
{
    TComponent designer(nullptr);
    designer.SetDesigning(true);
    // The owner frees this object, so no smart pointer may hold it too.
    auto *spis = new TSPIs(&designer);
    spis->Add(CreateSPI(FixtureSPI("in_jpeg")));
    EXPECT_EQ(spis->Count(), 1);
    EXPECT_TRUE(Registered().empty());
}

TEST_F(SPIsTest, AMaskWithAFolderScansThatFolderAlone)
{
    // Only named/named.spi in the current folder is the right file. The others are decoys: one
    // beside the folder, one in Susie's folder and one in a folder of the same name below Susie's.
    TPluginFolder susie, current;
    const std::string named = current.MakeFolder("named");
    current.Place("in_jpg", "named/named.spi");
    current.Place("in_png", "current.spi");
    susie.Place("in_png", "susie.spi");
    susie.MakeFolder("named");
    susie.Place("in_png", "named/other.spi");
    WriteSusiePath(susie.Path() + "/");
    SetCurrentDir(current.Path());
    // Five search options are switched on, which shows that a mask with a folder in it overrides
    // them.
    auto spis = Collection(0x1F);
    std::vector<std::string> tried;
    // The handler leaves the accept flag as it came, so it only records and does not change the
    // search.
    spis->OnSearching = [&](TObject *, std::string FileName, bool &) { tried.push_back(FileName); };
    // A relative folder is the caller's own choice, taken from the current
    // folder; the library is still loaded by its absolute path.
    spis->Search("named/*.spi");
    EXPECT_EQ(tried, std::vector<std::string>{PathIn(named, "named.spi")});
    ASSERT_EQ(spis->Count(), 1);
    EXPECT_EQ(spis->Items(0)->FileName(), PathIn(named, "named.spi"));
}

TEST_F(SPIsTest, WhatIsNoPluginIsSkippedSilently)
{
    TPluginFolder folder;
    // Each file fails for a different reason: two are no libraries, readme.txt does not match the
    // mask although it is a working plug-in, .hidden.spi is hidden and folder.spi is a folder.
    // UPPER.SPI is taken, so the mask ignores case.
    folder.Write("text.spi", "no library\n");
    folder.Write("empty.spi", "");
    folder.Place("in_jpg", "readme.txt");
    folder.Place("in_jpg", ".hidden.spi");
    folder.MakeFolder("folder.spi");
    folder.Place("in_jpg", "UPPER.SPI");
    auto spis = Collection(0);
    EXPECT_NO_THROW(spis->Search(folder / "*.spi"));
    EXPECT_EQ(Names(*spis), std::vector<std::string>{"UPPER.SPI"});
}

// Line is the raw value line, so a case can also give another type or another value name. Expected
// counts the plug-ins from Susie's folder only; the one in the current folder is added in the
// test.
struct SusieCase {
    const char *Name;
    std::optional<std::string> Line;   // "%s" stands for the plug-in folder
    int Expected;
};
void PrintTo(const SusieCase &C, std::ostream *Os) { *Os << C.Name; }

class SusieFolder : public SPIsTest, public testing::WithParamInterface<SusieCase> {};

TEST_P(SusieFolder, IsFoundThroughTheRegistryFile)
{
    TPluginFolder plugins, current;
    plugins.Place("in_jpg", "a.spi");
    plugins.Place("in_png", "b.spi");
    current.Place("in_fx", "current.spi");
    // What a relative "plugins" would name if it were taken from here.
    current.MakeFolder("plugins");
    current.Place("in_fx", "plugins/relative.spi");
    const std::string &folder = plugins.Path();
    std::optional<std::string> line = GetParam().Line;
    // Only a case with a line can hold the placeholder, and not each line does, so find may come
    // back with npos and the line then stays as it is.
    if (line) {
        const size_t at = line->find("%s");
        if (at != std::string::npos)
            line->replace(at, 2, folder);
    }
    WriteSusieKey(line);
    SetCurrentDir(current.Path());
    // The current folder after it shows that the search went on.
    auto spis = Collection(SearchOption(spsSusieDir) | SearchOption(spsCurrentDir));
    spis->Search("*.spi");
    // For the case Folder this is 2 + 1 = 3 and current.spi has index 2; for MissingKey it is 0 +
    // 1 = 1 and index 0. Being last shows that the current folder is searched after Susie's. If
    // "plugins" were resolved from the current folder, the Relative case would find one plug-in
    // too many.
    EXPECT_EQ(spis->Count(), GetParam().Expected + 1);
    EXPECT_EQ(spis->IndexOf(current / "current.spi"), spis->Count() - 1);
}

// A value that is missing, empty, of another type, relative or pointing to a folder that does not
// exist makes the search pass over Susie's folder without an error. hex(2) is the registry file's
// form of an expandable string, here with nothing but its terminator.
INSTANTIATE_TEST_SUITE_P(
    Values, SusieFolder,
    testing::Values(SusieCase{"Folder", "\"Path\"=\"%s\"", 2}, SusieCase{"FolderWithDelimiter", "\"Path\"=\"%s/\"", 2},
                    SusieCase{"EmptyExpandable", "\"Path\"=hex(2):00", 0},
                    SusieCase{"MissingFolder", "\"Path\"=\"%s/missing\"", 0}, SusieCase{"Empty", "\"Path\"=\"\"", 0},
                    SusieCase{"MissingValue", "\"Other\"=\"%s\"", 0}, SusieCase{"MissingKey", std::nullopt, 0},
                    SusieCase{"OtherType", "\"Path\"=dword:00000001", 0},
                    SusieCase{"Relative", "\"Path\"=\"plugins\"", 0}),
    [](const testing::TestParamInfo<SusieCase> &Info) { return std::string(Info.param.Name); });

TEST_F(SPIsTest, ASusieFolderGivenAsAnExpandableStringIsSearched)
{
    TPluginFolder plugins;
    plugins.Place("in_jpg", "a.spi");
    std::string hex;
    // Room for two hex digits, the comma and the terminator that snprintf adds.
    char byte[4];
    // Each byte of the path is written on its own, so "/" becomes "2f,". The loop variable is
    // unsigned because a negative char would be widened with its sign and print more than two
    // digits. The "00" added afterwards ends the string.
    for (unsigned char c : plugins.Path() + "/") {
        std::snprintf(byte, sizeof byte, "%02x,", c);
        hex += byte;
    }
    WriteSusieKey("\"Path\"=hex(2):" + hex + "00");
    auto spis = Collection(SearchOption(spsSusieDir));
    spis->Search("*.spi");
    EXPECT_EQ(Names(*spis), std::vector<std::string>{"a.spi"});
}

// Susie's folder and the current folder are the same one here, and the mask then names it a third
// time. A file that is already in the collection is passed over.
TEST_F(SPIsTest, AFolderSearchedTwiceLoadsEachPluginOnce)
{
    TPluginFolder folder;
    folder.Place("in_jpg", "a.spi");
    folder.Place("in_png", "b.spi");
    WriteSusiePath(folder.Path() + "/");
    SetCurrentDir(folder.Path());
    auto spis = Collection(SearchOption(spsSusieDir) | SearchOption(spsCurrentDir));
    spis->Search("*.spi");
    EXPECT_EQ(spis->Count(), 2);
    spis->Search(folder / "*.spi");
    EXPECT_EQ(spis->Count(), 2);
    // Counting libraries as well as items would show a second copy that had been loaded and then
    // not released.
    EXPECT_EQ(LoadedSinceStart(), 2);
}

// A plug-in is known by its full path and not by its file name, so two copies of one fixture both
// count.
TEST_F(SPIsTest, TheSameNameInTwoFoldersIsLoadedTwice)
{
    TPluginFolder one, two;
    const std::string first = one.Place("in_jpg", "same.spi");
    const std::string second = two.Place("in_jpg", "same.spi");
    auto spis = Collection(0);
    spis->Search(one / "*.spi");
    spis->Search(two / "*.spi");
    ASSERT_EQ(spis->Count(), 2);
    EXPECT_EQ(spis->IndexOf(first), 0);
    EXPECT_EQ(spis->IndexOf(second), 1);
}

TEST_F(SPIsTest, AMissingExportEndsTheWholeSearchAndKeepsTheEarlierPlugins)
{
    TPluginFolder susie, current;
    for (const char *name : {"a.spi", "b.spi", "c.spi", "d.spi"})
        susie.Place("in_jpg", name);
    // This fixture reports itself as an import plug-in but lacks GetPicture, so it raises instead
    // of being skipped like a file that is no library.
    const std::string bad = susie.Place("in_no_picture", "bad.spi");
    current.Place("in_png", "current.spi");
    WriteSusiePath(susie.Path() + "/");
    SetCurrentDir(current.Path());
    auto spis = Collection(SearchOption(spsSusieDir) | SearchOption(spsCurrentDir));
    std::vector<std::string> tried;
    // OnSearching is called before a file is loaded, so the list also holds the plug-in whose load
    // then fails.
    spis->OnSearching = [&](TObject *, std::string FileName, bool &) { tried.push_back(FileName); };

    try {
        spis->Search("*.spi");
        FAIL() << "no ESPIInvalidAPI";
    } catch (const ESPIInvalidAPI &e) {
        EXPECT_EQ(e.Message(), "GetPictureは[" + bad + "]では使えないSusie Plugin APIです");
    }
    // The folder's order is the file system's: everything before the bad
    // plug-in is kept, nothing after it is tried.
    ASSERT_FALSE(tried.empty());
    EXPECT_EQ(tried.back(), bad);
    std::vector<std::string> kept;
    for (int i = 0; i < spis->Count(); ++i)
        kept.push_back(spis->Items(i)->FileName());
    // The handler's list without its last name must be what was kept. If the folder is listed as
    // a, bad, c, then tried is a and bad, and kept is a. current.spi would break this too, because
    // it comes from a folder that must no longer be reached.
    EXPECT_EQ(kept, std::vector<std::string>(tried.begin(), tried.end() - 1));
    EXPECT_EQ(LoadedSinceStart(), spis->Count());
}

// Without handlers the runner may take a folder's loads in one request; it
// too must stop at the plug-in that fails its check. Every information read
// is logged, so a plug-in past it that was loaded shows, wherever it ran.
TEST_F(SPIsTest, NothingPastAMissingExportIsLoadedWithoutHandlersEither)
{
    TPluginFolder folder;
    // Twelve good plug-ins around one bad one make it likely that some are listed after it. The
    // test does not depend on how many, since it works with the number that was kept.
    for (int i = 0; i < 12; ++i)
        folder.Place("in_jpg", "p" + std::to_string(i) + ".spi");
    const std::string bad = folder.Place("in_no_picture", "bad.spi");
    const TTempFolder logs;
    const std::string log = logs / "info.log";
    // Reading also deletes the log, so each call counts only the lines written since the one
    // before.
    const auto lines = [&log] {
        size_t n = 0;
        {
            std::ifstream in(Utf8Path(log));
            for (std::string line; std::getline(in, line);)
                ++n;
        }
        // Closed first: Windows removes no file that is open.
        std::filesystem::remove(Utf8Path(log));
        return n;
    };
    SetEnvironmentVariable("LUMORA_FIXTURE_INFO_LOG", log);
    // What one plug-in's reading of its information logs.
    const size_t good = (TSPI(folder / "p0.spi"), lines());
    // The bad plug-in is measured on its own, because it need not log as many lines as a good one.
    // The temporary module is built before lines() runs, so its reading is already in the log.
    const size_t last = (TSPI(bad), lines());
    // If nothing were logged, both sides of the comparison at the end would be 0 and it would pass
    // without showing anything.
    ASSERT_GT(good, 0U);

    auto spis = Collection(0);
    // With 3 plug-ins kept and 5 lines for each reading, the log must then hold 2 * 5 * 3 lines
    // and those of the bad one. A plug-in loaded past the bad one would add to that.
    EXPECT_THROW(spis->Search(folder / "*.spi"), ESPIInvalidAPI);
    // Each kept plug-in read it twice (probe and module), the bad one once.
    EXPECT_EQ(lines(), 2 * good * static_cast<size_t>(spis->Count()) + last);
    SetEnvironmentVariable("LUMORA_FIXTURE_INFO_LOG", "");
}

// An exception from OnSearching leaves Search and ends it, unlike one from OnSearch or
// OnPictureRegister, which costs only the plug-in at hand.
TEST_F(SPIsTest, AFailingOnSearchingHandlerEndsTheSearch)
{
    TPluginFolder folder;
    for (const char *name : {"a.spi", "b.spi", "c.spi"})
        folder.Place("in_jpg", name);
    auto spis = Collection(0);
    int calls = 0;
    spis->OnSearching = [&](TObject *, std::string, bool &) {
        // The first file has been accepted and loaded by then, so one plug-in is kept. The third
        // is never offered, which leaves calls at 2.
        if (++calls == 2)
            throw std::runtime_error("stop");
    };
    EXPECT_THROW(spis->Search(folder / "*.spi"), std::runtime_error);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(spis->Count(), 1);
}

TEST_F(SPIsTest, ARejectedFileIsNeverLoaded)
{
    TPluginFolder folder;
    folder.Place("in_jpg", "keep.spi");
    const std::string skipped = folder.Place("in_png", "skip.spi");
    auto spis = Collection(0);
    std::vector<int> loadedWhenAsked;
    spis->OnSearching = [&](TObject *Sender, std::string FileName, bool &Accept) {
        EXPECT_EQ(Sender, spis.get());
        // The flag arrives as true, so a handler has to act only to refuse a file.
        EXPECT_TRUE(Accept);
        Accept = FileName != skipped;
    };
    spis->Search(folder / "*.spi");
    EXPECT_EQ(Names(*spis), std::vector<std::string>{"keep.spi"});
    EXPECT_FALSE(IsMapped(skipped));
}

// The three ways a handler can turn a plug-in away once it is loaded. They differ in what has been
// registered by then.
enum class TFailure { RaiseInOnSearch, RejectInOnSearch, RaiseInOnPictureRegister };

class SearchFailure : public SPIsTest, public testing::WithParamInterface<TFailure> {};

TEST_P(SearchFailure, IsAbsorbedAndThePluginFreed)
{
    TPluginFolder folder;
    const std::string target = folder.Place("in_jpeg", "target.spi");
    folder.Place("in_png", "b.spi");
    folder.Place("in_fx", "c.spi");
    auto spis = Collection(0);
    const TFailure failure = GetParam();
    spis->OnSearch = [&](TObject *Sender, TSPI *ASPI, bool &Accept) {
        EXPECT_EQ(Sender, spis.get());
        EXPECT_TRUE(Accept);
        // OnSearch is asked before the module joins the collection, so its path must not be found
        // there yet.
        EXPECT_EQ(spis->IndexOf(ASPI->FileName()), -1);
        if (ASPI->FileName() != target)
            return;
        if (failure == TFailure::RaiseInOnSearch)
            throw std::runtime_error("refused");
        if (failure == TFailure::RejectInOnSearch)
            Accept = false;
    };
    spis->OnPictureRegister = [&](TObject *, TInSPI *ASPI, const std::string &AExtension, const std::string &,
                                  TGraphicClass &) {
        // jpeg is the second of the fixture's patterns in the order of registration: jpe, jpeg,
        // jpg. The exception therefore comes when jpe is already registered and jpg has not been
        // reached.
        if (failure == TFailure::RaiseInOnPictureRegister && ASPI->FileName() == target && AExtension == "jpeg")
            throw EInvalidGraphic("refused");
    };

    EXPECT_NO_THROW(spis->Search(folder / "*.spi"));
    // Three files are in the folder and one is turned away, wherever it stands in the folder's
    // order, so the search went on after the failure.
    EXPECT_EQ(spis->Count(), 2);
    EXPECT_EQ(spis->IndexOf(target), -1);
    EXPECT_FALSE(IsMapped(target));
    EXPECT_EQ(LoadedSinceStart(), 2);
    // What was registered before the failure stays registered.
    size_t jpe = 0;
    for (const TRegistration &r : Registered())
        jpe += std::get<0>(r) == "jpe";
    // The two failures in OnSearch come before any pattern is registered and leave 0. The one in
    // OnPictureRegister leaves the single jpe.
    EXPECT_EQ(jpe, failure == TFailure::RaiseInOnPictureRegister ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Handlers, SearchFailure,
                         testing::Values(TFailure::RaiseInOnSearch, TFailure::RejectInOnSearch,
                                         TFailure::RaiseInOnPictureRegister));

TEST_F(SPIsTest, AFolderIsListedWholeBeforeItsFirstPluginLoads)
{
    TPluginFolder folder;
    folder.Place("in_jpg", "a.spi");
    folder.Place("in_jpg", "b.spi");
    auto spis = Collection(0);
    bool first = true;
    spis->OnSearching = [&](TObject *, std::string, bool &) {
        // exchange gives true only on the first call, so the extra file appears once, before the
        // first plug-in is loaded. The names were gathered by then and the running search does not
        // see it.
        if (std::exchange(first, false))
            folder.Place("in_png", "late.spi");
    };
    spis->Search(folder / "*.spi");
    EXPECT_EQ(spis->Count(), 2);
    EXPECT_EQ(spis->IndexOf(folder / "late.spi"), -1);
    spis->Search(folder / "*.spi");
    EXPECT_EQ(spis->Count(), 3);
    // The second search passes over the two plug-ins already held and appends the new one, which
    // puts it at index 2.
    EXPECT_EQ(spis->IndexOf(folder / "late.spi"), 2);
}

// Expected is 1 only when AutoSearch is on and the owner is not in design mode; either condition
// alone is enough to stop the search.
struct LoadedCase {
    const char *Name;
    bool AutoSearch;
    bool Designing;
    int Expected;
};
void PrintTo(const LoadedCase &C, std::ostream *Os) { *Os << C.Name; }

class LoadedSearch : public SPIsTest, public testing::WithParamInterface<LoadedCase> {};

TEST_P(LoadedSearch, SearchesOnlyWithAutoSearchAtRunTime)
{
    TPluginFolder plugins;
    plugins.Place("in_jpg", "a.spi");
    WriteSusiePath(plugins.Path() + "/");
    TComponent owner(nullptr);
    owner.SetDesigning(GetParam().Designing);
    auto *spis = new TSPIs(&owner);
    // Properties are written between these two calls, as when a form is loaded, and the search
    // waits for EndLoading. SearchOptions is written before AutoSearch, so a search started by the
    // first write would find a plug-in in the NoAuto case too.
    spis->BeginLoading();
    ASSERT_TRUE(spis->WriteProperty("SearchOptions", "[spsSusieDir]"));
    ASSERT_TRUE(spis->WriteProperty("AutoSearch", GetParam().AutoSearch ? "True" : "False"));
    spis->EndLoading();
    EXPECT_EQ(spis->Count(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(States, LoadedSearch,
                         testing::Values(LoadedCase{"Auto", true, false, 1}, LoadedCase{"NoAuto", false, false, 0},
                                         LoadedCase{"Designing", true, true, 0}),
                         [](const testing::TestParamInfo<LoadedCase> &Info) { return std::string(Info.param.Name); });

TEST_F(SPIsTest, IndexErrorsChangeNothing)
{
    TSPIs spis(nullptr);
    spis.Add(CreateSPI(FixtureSPI("in_jpg")));
    std::unique_ptr<TSPI> spare = CreateSPI(FixtureSPI("in_png"));
    const TSPI *spareModule = spare.get();
    // The collection holds one item, so 1 is already out of range for Items and Delete. For Insert
    // it would mean the end and be valid, which is why Insert is tried with 2.
    const std::vector<std::pair<int, std::function<void()>>> calls = {
        {-1, [&] { spis.Items(-1); }},
        {1, [&] { spis.Items(1); }},
        {-1, [&] { spis.Delete(-1); }},
        {1, [&] { spis.Delete(1); }},
        {-1, [&] { spis.Insert(-1, std::move(spare)); }},
        {2, [&] { spis.Insert(2, std::move(spare)); }},
    };
    for (const auto &[index, call] : calls) {
        SCOPED_TRACE(index);
        try {
            call();
            // This does not leave the test, so the remaining calls are still checked after one of
            // them fails.
            ADD_FAILURE() << "no EListError";
        } catch (const EListError &e) {
            EXPECT_EQ(e.Message(), ListIndexMessage(index));
        }
        EXPECT_EQ(spis.Count(), 1);
        // std::move alone moves nothing. The pointer is still full because Insert checks the index
        // before it takes the module, so the caller keeps ownership after an error and the same
        // module can be inserted afterwards.
        EXPECT_EQ(spare.get(), spareModule);
    }
    spis.Insert(0, std::move(spare));
    EXPECT_EQ(spis.Items(0), spareModule);
}

TEST_F(SPIsTest, DeleteUnloadsThePluginAndKeepsItsRegistrations)
{
    auto spis = Collection(0);
    TPluginFolder folder;
    const std::string jpg = folder.Place("in_jpg", "a.spi");
    const std::string png = folder.Place("in_png", "b.spi");
    spis->Add(CreateSPI(jpg));
    spis->Add(CreateSPI(png));
    spis->Add(CreateSPI(FixtureSPI("in_fx")));
    EXPECT_EQ(spis->IndexOf(png), 1);
    // File identity: exact on POSIX, ignoring case on Windows.
    EXPECT_EQ(spis->IndexOf(folder / "B.spi"), OnWindows() ? 1 : -1);
    EXPECT_EQ(spis->IndexOf(folder / "missing.spi"), -1);
    const size_t registered = Registered().size();

    // The forced loader is a plain pointer to an item of the collection. Delete has to clear it
    // when that item goes, or it would point to a freed module.
    spis->GraphicForcedLoader = static_cast<TInSPI *>(spis->Items(0));
    spis->Delete(0);
    EXPECT_EQ(spis->GraphicForcedLoader, nullptr);
    EXPECT_FALSE(IsMapped(jpg));
    // The items behind the deleted one move down, so b.spi goes from index 1 to 0.
    EXPECT_EQ(spis->IndexOf(png), 0);
    EXPECT_EQ(Registered().size(), registered);
    EXPECT_EQ(LoadedSinceStart(), 2);

    // Clear unloads the remaining libraries but, like Delete, leaves the registrations in the
    // format list.
    spis->Clear();
    EXPECT_EQ(spis->Count(), 0);
    EXPECT_EQ(LoadedSinceStart(), 0);
    EXPECT_EQ(Registered().size(), registered);
}

TEST_F(SPIsTest, DestroyingTheCollectionUnloadsEveryLibrary)
{
    TPluginFolder folder;
    for (const char *name : {"a.spi", "b.spi", "c.spi"})
        folder.Place("in_jpg", name);
    // A module that is not an import plug-in is among them, since the collection owns that kind as
    // well.
    folder.Place("am_full", "d.spi");
    {
        auto spis = Collection(0);
        spis->Search(folder / "*.spi");
        EXPECT_EQ(LoadedSinceStart(), 4);
    }
    EXPECT_EQ(LoadedSinceStart(), 0);
}

// Classes filters by inheritance, so TSPI lets every module in and an empty list lets none in.
// Expected is the exact order of the result.
struct SupportedCase {
    const char *FileName;
    std::vector<TClass> Classes;
    std::vector<std::string> Expected;
};
void PrintTo(const SupportedCase &C, std::ostream *Os) { *Os << C.FileName; }

class SupportedSPIs : public SPIsTest, public testing::WithParamInterface<SupportedCase> {};

TEST_P(SupportedSPIs, NamingPluginsComeFirstTheLatestInFront)
{
    TSPIs spis(nullptr);
    TPluginFolder folder;
    // The order here is the order in the collection, on which every expected list rests.
    const std::vector<std::pair<const char *, const char *>> plugins = {
        {"in_jpg", "A.spi"}, {"in_png", "B.spi"}, {"in_jpg", "C.spi"}, {"in_jpg_jpeg", "D.spi"}, {"am_full", "E.spi"}};
    for (const auto &[fixture, name] : plugins)
        spis.Add(CreateSPI(folder.Place(fixture, name)));

    std::vector<TSPI *> list;
    // A plug-in that names the file's extension goes to the front and any other goes to the end.
    // For x.jpg this runs A; A, B; C, A, B; C, A, B, D, so the latest plug-in that names it leads
    // and the rest keep their order.
    spis.GetSupportedSPIs(GetParam().Classes, GetParam().FileName, list);
    std::vector<std::string> names;
    for (const TSPI *spi : list)
        names.push_back(ExtractFileName(spi->FileName()));
    EXPECT_EQ(names, GetParam().Expected);
}

const std::vector<TClass> kImport = {TInSPI::ClassInfo()};

// The extension is compared without regard to case, a name that is only ".jpg" has one, and a dot
// in a folder's name gives none. D.spi counts for jpeg but not for jpg. With no match, as for
// x.gif, the collection's order remains.
INSTANTIATE_TEST_SUITE_P(
    Files, SupportedSPIs,
    testing::Values(SupportedCase{"x.jpg", kImport, {"C.spi", "A.spi", "B.spi", "D.spi"}},
                    SupportedCase{"/pictures/X.JPG", kImport, {"C.spi", "A.spi", "B.spi", "D.spi"}},
                    SupportedCase{".jpg", kImport, {"C.spi", "A.spi", "B.spi", "D.spi"}},
                    SupportedCase{"x.jpeg", kImport, {"D.spi", "A.spi", "B.spi", "C.spi"}},
                    SupportedCase{"x.png", kImport, {"B.spi", "A.spi", "C.spi", "D.spi"}},
                    SupportedCase{"x", kImport, {"A.spi", "B.spi", "C.spi", "D.spi"}},
                    SupportedCase{"dir.jpg/x", kImport, {"A.spi", "B.spi", "C.spi", "D.spi"}},
                    SupportedCase{"x.gif", kImport, {"A.spi", "B.spi", "C.spi", "D.spi"}},
                    SupportedCase{"x.jpg", {TSPI::ClassInfo()}, {"E.spi", "C.spi", "A.spi", "B.spi", "D.spi"}},
                    SupportedCase{"x.jpg", {TAmSPI::ClassInfo(), TXnSPI::ClassInfo()}, {"E.spi"}},
                    SupportedCase{"x.jpg", {}, {}}));

TEST_F(SPIsTest, GetSupportedSPIsKeepsWhatTheListHeld)
{
    TSPIs spis(nullptr);
    TPluginFolder folder;
    spis.Add(CreateSPI(folder.Place("in_jpg", "A.spi")));
    spis.Add(CreateSPI(folder.Place("in_png", "B.spi")));
    TSPI *held = spis.Items(1);
    std::vector<TSPI *> list = {held};
    spis.GetSupportedSPIs(kImport, "x.jpg", list);
    // The list starts as B. A names jpg and goes in front of what was there, then B is appended
    // again: A, B, B. The call neither clears the list nor drops duplicates.
    EXPECT_EQ(list, (std::vector<TSPI *>{spis.Items(0), held, held}));
}

// Read is the property's text after the write. For a refused write it is the default, since each
// case starts with a new collection.
struct PropertyCase {
    const char *Property;
    const char *Written;
    bool Accepted;
    const char *Read;
};
void PrintTo(const PropertyCase &C, std::ostream *Os) { *Os << C.Property << "=" << C.Written; }

class PublishedProperty : public SPIsTest, public testing::WithParamInterface<PropertyCase> {};

TEST_P(PublishedProperty, ReadsWhatWasWritten)
{
    TSPIs spis(nullptr);
    const PropertyCase &c = GetParam();
    EXPECT_EQ(spis.WriteProperty(c.Property, c.Written), c.Accepted);
    // The comparison is with a filled optional, so a property that reads as an empty text passes
    // only if it is found at all.
    EXPECT_EQ(spis.ReadProperty(c.Property), std::optional<std::string>(c.Read));
}

// A set reads back without blanks and in the order of the options, not as written:
// [spsSystemDir,spsSusieDir] comes back with spsSusieDir first. One unknown name or missing
// brackets refuse the whole text, and "Yes" is not taken for True.
INSTANTIATE_TEST_SUITE_P(
    Texts, PublishedProperty,
    testing::Values(PropertyCase{"SearchOptions", "[spsCurrentDir, spsWindowsDir]", true, "[spsCurrentDir,spsWindowsDir]"},
                    PropertyCase{"SearchOptions", "[]", true, "[]"},
                    PropertyCase{"SearchOptions", "[spsSystemDir,spsSusieDir]", true, "[spsSusieDir,spsSystemDir]"},
                    PropertyCase{"SearchOptions", "[spsNowhere]", false, "[spsSusieDir,spsAppDir]"},
                    PropertyCase{"SearchOptions", "spsAppDir", false, "[spsSusieDir,spsAppDir]"},
                    PropertyCase{"AutoSearch", "False", true, "False"}, PropertyCase{"MacBinary", "False", true, "False"},
                    PropertyCase{"GraphicPreview", "True", true, "True"},
                    PropertyCase{"GraphicPreview", "Yes", false, "False"},
                    PropertyCase{"GraphicForcedLoader", "", true, ""},
                    PropertyCase{"OnSearch", "SPIs1Search", false, ""}));

} // namespace
