/*
 * Checks a file list that follows a folder and a mask, and that also moves the process's current
 * folder. SetDirectory and SetMask decide the entries, while SetFileName can change the folder,
 * the mask and the selected entry in one call. The fixture makes two folders with known files, and
 * most tests set a state, point the list elsewhere and compare the entries. ReadCount shows when
 * the folder was really read again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/Files.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/FileListBox.h"
#include "tests/common/TestSystem.h"
#include "tests/ui/TestFolder.h"

namespace {

class FileListBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names mix upper and lower case and include a hidden file; with the folder named
        // folder.bmp below, they show what a mask must leave out although the name fits.
        for (const char *name : {"b.bmp", "A.BMP", "c.jpg", "d.png", "e.txt", "f.JPG", ".hidden.bmp"})
            dir.Write(name);
        dir.MakeFolder("folder.bmp");
        other.Write("x.bmp");
        other.Write("y.ico");
    }
    std::vector<std::string> Listed() const
    {
        return Entries(list->Count(), [&](int i) { return list->Items(i); });
    }

    // Declared first, so it exists before the list can change the current folder and is destroyed
    // after the list and both folders.
    TCurrentDirGuard cwd;
    TTempFolder dir, other;
    std::unique_ptr<TFileListBox> list = std::make_unique<TFileListBox>(nullptr);
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(FileListBox, ListsTheFilesEachPatternMatchesSortedIgnoringCase)
{
    // Each pattern adds its own matches, so a file that fits two is listed twice: d.png fits both
    // *.png and d.*. Case is ignored, which is why *.bmp;*.BMP doubles everything. Blanks belong
    // to the pattern, and an empty pattern matches nothing.
    const std::pair<const char *, Names> cases[] = {
        {"*.bmp", {"A.BMP", "b.bmp"}},
        {"*.bmp;*.jpg", {"A.BMP", "b.bmp", "c.jpg", "f.JPG"}},
        {"*.jpg;*.bmp", {"A.BMP", "b.bmp", "c.jpg", "f.JPG"}},
        {"*.bmp;*.BMP", {"A.BMP", "A.BMP", "b.bmp", "b.bmp"}},
        {"*.png;d.*", {"d.png", "d.png"}},
        {"*", {"A.BMP", "b.bmp", "c.jpg", "d.png", "e.txt", "f.JPG"}},
        {"?.txt", {"e.txt"}},
        {"", {}},
        {";", {}},
        {" *.bmp", {}},
        {"*.bmp ", {}},
        {"*.gif", {}},
        {"../*", {}},
        {"*.bmp;", {"A.BMP", "b.bmp"}},
    };
    list->SetDirectory(dir.Path());
    for (const auto &[mask, names] : cases) {
        // Emptying the list first makes each case start from the same state, so entries left from
        // the case before cannot pass for a result.
        list->SetMask("*.none");
        list->SetMask(mask);
        EXPECT_EQ(Listed(), names) << "mask \"" << mask << "\"";
        EXPECT_EQ(list->ItemIndex(), -1);
    }
}

TEST_F(FileListBox, EntersItsFolderAndKeepsItAbsolute)
{
    list->SetMask("*.bmp");
    list->SetDirectory(dir.Path() + "/");
    EXPECT_EQ(list->Directory(), dir.Path());
    EXPECT_EQ(GetCurrentDir(), std::filesystem::canonical(dir.Path()).string());
    // A folder that cannot be entered throws before anything changes: the old folder and its two
    // entries stay.
    EXPECT_THROW(list->SetDirectory(dir / "missing"), EInOutError);
    EXPECT_EQ(list->Directory(), dir.Path());
    EXPECT_EQ(list->Count(), 2);
}

TEST_F(FileListBox, NamesItsFolderByItsRealPath)
{
    if (OnWindows())
        GTEST_SKIP() << "Wine makes no symbolic links";
    dir.MakeFolder("real/sub");
    dir.Write("real/r.bmp");
    // The link's target is relative to the folder holding the link, so it means real/sub inside
    // dir.
    std::filesystem::create_directory_symlink("real/sub", dir / "link");
    std::filesystem::create_directory_symlink(dir.Path(), other / "back");
    // The parent step applies to the link's target, not to the text of the path: link/.. is the
    // parent of real/sub, which is real, and not dir.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "link/..", dir / "real"},
        {dir / "link/../", dir / "real"},
        {dir / "link", dir / "real/sub"},
        {other / "back/real/sub/..", dir / "real"},
        {dir / "real/sub/..", dir / "real"},
    };
    list->SetMask("*.bmp");
    for (const auto &[folder, real] : cases) {
        SCOPED_TRACE(folder);
        // Leaving for the other folder first matters because several cases end in the same place;
        // without it the second would pass even if the call did nothing.
        list->SetDirectory(other.Path());
        list->SetDirectory(folder);
        EXPECT_EQ(list->Directory(), real);
        EXPECT_EQ(GetCurrentDir(), real);
    }
    list->SetDirectory(dir / "link/..");
    // The entries prove the folder too: dir itself would have listed A.BMP and b.bmp.
    EXPECT_EQ(Listed(), Names{"r.bmp"});
}

TEST_F(FileListBox, CurrentEntryTakesOnlyIndicesOfEntries)
{
    list->SetMask("*.bmp");
    list->SetDirectory(dir.Path());
    // With two entries only 0 and 1 are valid. Any other index clears the selection to -1; it is
    // neither clamped nor an error.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, -1}, {-1, -1}, {-5, -1}, {99, -1}};
    for (const auto &[set, got] : cases) {
        list->SetItemIndex(set);
        EXPECT_EQ(list->ItemIndex(), got) << set;
    }
    list->SetItemIndex(1);
    EXPECT_EQ(list->FileName(), dir / "b.bmp");
    list->SetMask("*.gif");
    list->SetItemIndex(0);
    EXPECT_EQ(list->ItemIndex(), -1);
    EXPECT_EQ(list->FileName(), "");
}

TEST_F(FileListBox, ReadingAnEntryOutsideTheListIsTheListIndexError)
{
    list->SetDirectory(dir.Path());
    list->SetMask("*.gif");
    try {
        // Unlike SetItemIndex, reading an entry outside the list throws, with the index in the
        // message.
        list->Items(-1);
        FAIL() << "no error";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "リストのインデックスが範囲を超えています (-1)");
    }
}

TEST_F(FileListBox, ReadsItsFolderOnlyWhenFolderOrMaskChange)
{
    list->SetMask("*.bmp");
    list->SetDirectory(dir.Path());
    int reads = list->ReadCount();
    // Written after the read, so it stays unlisted until something makes the list read its folder
    // again.
    dir.Write("late.bmp");

    list->SetMask("*.bmp");
    list->SetDirectory(dir.Path());
    list->SetDirectory(dir.Path() + "/");
    list->SetFileName(dir.Path() + "/");
    // Both files are already entries of the current folder, so pointing at them only moves the
    // selection; A.BMP, chosen last, is entry 0.
    list->SetFileName(dir / "b.bmp");
    list->SetFileName(dir / "A.BMP");
    EXPECT_EQ(list->ReadCount(), reads);
    EXPECT_EQ(Listed(), (Names{"A.BMP", "b.bmp"}));
    EXPECT_EQ(list->ItemIndex(), 0);

    // Masks are compared by their exact text, though they match files without regard to case. The
    // new spelling therefore causes a read, and late.bmp appears.
    list->SetMask("*.BMP");
    EXPECT_EQ(list->ReadCount(), reads + 1);
    EXPECT_EQ(Listed(), (Names{"A.BMP", "b.bmp", "late.bmp"}));
    list->SetDirectory(other.Path());
    EXPECT_EQ(list->ReadCount(), reads + 2);
}

TEST_F(FileListBox, PointingAtAFileOfAnotherFolderMovesAndSelectsIt)
{
    list->SetMask("*.bmp");
    list->SetDirectory(dir.Path());
    list->SetFileName(other / "x.bmp");
    EXPECT_EQ(list->Directory(), other.Path());
    EXPECT_EQ(GetCurrentDir(), std::filesystem::canonical(other.Path()).string());
    EXPECT_EQ(Listed(), (Names{"x.bmp"}));
    EXPECT_EQ(list->ItemIndex(), 0);
    // x.bmp fits the current mask, so the mask needs no narrowing.
    EXPECT_EQ(list->Mask(), "*.bmp");
}

TEST_F(FileListBox, PointingAtAFileTheMaskMissesNarrowsTheMaskToIt)
{
    list->SetMask("*.bmp");
    list->SetDirectory(dir.Path());
    list->SetFileName(other / "y.ico");
    EXPECT_EQ(list->Mask(), "y.ico");
    EXPECT_EQ(Listed(), (Names{"y.ico"}));
    EXPECT_EQ(list->ItemIndex(), 0);
    // The narrowed mask stays for the next folder too.
    list->SetFileName(dir.Path() + "/");
    EXPECT_EQ(list->Mask(), "y.ico");
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(FileListBox, PointingAtAMaskSetsIt)
{
    list->SetMask("*.bmp");
    list->SetDirectory(other.Path());
    list->SetFileName(dir / "*.png");
    EXPECT_EQ(list->Directory(), dir.Path());
    EXPECT_EQ(list->Mask(), "*.png");
    EXPECT_EQ(Listed(), (Names{"d.png"}));
}

TEST_F(FileListBox, PointingAtASubfolderWithoutItsSeparatorEntersIt)
{
    dir.Write("folder.bmp/inner.bmp");
    list->SetMask("*.bmp");
    list->SetDirectory(other.Path());
    // The folder's name fits the mask, but because it is a folder it is entered, not selected.
    list->SetFileName(dir / "folder.bmp");
    EXPECT_EQ(list->Directory(), dir / "folder.bmp");
    EXPECT_EQ(Listed(), (Names{"inner.bmp"}));
    EXPECT_EQ(list->ItemIndex(), -1);
    // The missing name is refused before the list moves, so it does not end up in dir, although
    // that folder exists.
    EXPECT_THROW(list->SetFileName(dir / "missing"), EInOutError);
    EXPECT_EQ(list->Directory(), dir / "folder.bmp");
}

TEST_F(FileListBox, AHiddenFileIsNeverAnEntry)
{
    list->SetMask("*.bmp");
    list->SetDirectory(other.Path());
    list->SetFileName(dir / ".hidden.bmp");
    // The mask narrows to the hidden file's name as for a file the mask misses, yet the file still
    // does not become an entry.
    EXPECT_EQ(list->Mask(), ".hidden.bmp");
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->ItemIndex(), -1);
}

TEST_F(FileListBox, StartedInAFolderThatIsGoneItListsNothingUntilPointedElsewhere)
{
    if (OnWindows())
        GTEST_SKIP() << "Windows removes no folder that is a process's current folder";
    std::string gone = dir.MakeFolder("gone");
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    TFileListBox orphan(nullptr);
    orphan.SetMask("*.bmp");
    EXPECT_EQ(orphan.Count(), 0);
    orphan.SetFileName(dir / "b.bmp");
    EXPECT_EQ(orphan.Directory(), dir.Path());
    // Both A.BMP and b.bmp are listed once the folder is entered, so b.bmp is entry 1.
    EXPECT_EQ(orphan.ItemIndex(), 1);
}

TEST_F(FileListBox, AStoredDescriptionReadsOnceWhenLoadingEnds)
{
    TFileListBox loaded(nullptr);
    EXPECT_EQ(loaded.Directory(), GetCurrentDir());
    loaded.BeginLoading();
    EXPECT_TRUE(loaded.WriteProperty("Mask", "*.bmp"));
    // Between BeginLoading and EndLoading a new mask is only stored; the single read happens at
    // the end, with the settings complete.
    EXPECT_EQ(loaded.ReadCount(), 0);
    loaded.EndLoading();
    EXPECT_EQ(loaded.ReadCount(), 1);
}
