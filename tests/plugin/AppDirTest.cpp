// Runs from a folder of its own, with two plug-ins beside the binary, so that
// the program's folder can be searched without touching anyone else's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Fixtures.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/SystemFolders.h"
#include "platform/rtl/FileNames.h"
#include "plugin/SPIs.h"
#include "tests/common/UserRegistry.h"

namespace {

class AppDir : public testing::Test {
protected:

    static std::vector<std::string> SortedPaths(const TSPIs &Spis)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < Spis.Count(); ++i)
            paths.push_back(Spis.Items(i)->FileName());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    const std::string folder_ = ExtractFilePath(ProgramPath());
    const std::vector<std::string> besideTheProgram_ = {folder_ + "app_jpg.spi", folder_ + "app_png.spi"};
    TCurrentDirGuard cwd_;
    TPluginFolder temp_;
    TUserRegistry registry_;
};

TEST_F(AppDir, TheProgramFolderIsScannedOnceWhenItIsAlsoTheCurrentFolder)
{
    SetCurrentDir(folder_);
    TSPIs spis(nullptr);
    spis.SearchOptions = SearchOption(spsAppDir) | SearchOption(spsCurrentDir);
    spis.Search("*.spi");
    EXPECT_EQ(SortedPaths(spis), besideTheProgram_);
    EXPECT_EQ(LoadedSPIModuleCount(), 2);
}

TEST_F(AppDir, NothingIsLoadedFromTheCurrentFolderUnlessAsked)
{
    temp_.Place("in_fx", "current.spi");
    SetCurrentDir(temp_.Path());
    TSPIs spis(nullptr);
    spis.Search("*.spi");
    EXPECT_EQ(SortedPaths(spis), besideTheProgram_);

    spis.SearchOptions |= SearchOption(spsCurrentDir);
    spis.Search("*.spi");
    EXPECT_EQ(spis.Count(), 3);
    EXPECT_EQ(spis.IndexOf(temp_ / "current.spi"), 2);
}

// Susie's folder, then the program's, then the current one: a plug-in found
// earlier comes first in the collection and so last among the candidates
// that name the same extension.
TEST_F(AppDir, FoldersAreScannedInTheirOrder)
{
    TPluginFolder susie;
    susie.Place("in_jpg", "susie.spi");
    registry_.Write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n"
                    "\"Path\"=\"" + susie.Path() + "\"\n");
    temp_.Place("in_fx", "current.spi");
    SetCurrentDir(temp_.Path());
    struct Case {
        TSPISearchOptions Options;
        std::vector<std::string> Folders; // of the plug-ins, in collection order
    };
    const std::string program = folder_, current = IncludeTrailingPathDelimiter(temp_.Path()),
                      registered = IncludeTrailingPathDelimiter(susie.Path());
    const Case cases[] = {
        {SearchOption(spsCurrentDir) | SearchOption(spsAppDir) | SearchOption(spsSusieDir),
         {registered, program, program, current}},
        {SearchOption(spsCurrentDir) | SearchOption(spsAppDir), {program, program, current}},
        {SearchOption(spsCurrentDir) | SearchOption(spsSusieDir), {registered, current}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Options));
        TSPIs spis(nullptr);
        spis.SearchOptions = c.Options;
        spis.Search("*.spi");
        std::vector<std::string> folders;
        for (int i = 0; i < spis.Count(); ++i)
            folders.push_back(ExtractFilePath(spis.Items(i)->FileName()));
        EXPECT_EQ(folders, c.Folders);
    }
}

} // namespace
