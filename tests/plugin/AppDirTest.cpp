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

namespace {

class AppDir : public testing::Test {
protected:
    void SetUp() override { ::setenv("LUMORA_HKCU", (temp_ / "none.reg").c_str(), 1); }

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

} // namespace
