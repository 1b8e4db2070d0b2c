/*
 * Drives the viewer's main form through its menu, keys, wheel, file drops and open dialog, and
 * checks which picture is shown and which list entry is selected. Each test works on temporary
 * folders written afresh in SetUp; Start then builds a viewer in the start-up folder and returns
 * its form. Results are read from the caption, the client width, the file list and the message
 * boxes the scripted backend recorded. Selection and shown picture are checked apart, because a
 * step onto a broken file moves the first and leaves the second.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/Files.h"
#include "tests/app/ViewerFixture.h"
#include "tests/common/TestSystem.h"

namespace {

// A folder of pictures told apart by their widths: a 10, b 20, C 30, d 40,
// and a file that is no picture at all between C and d.
class Browse : public ::testing::Test {
protected:
    // The listing sorts without regard to letter case, so the indexes in pictures are a 0, b 1, C
    // 2, cz-broken 3 and d 4; the tests count on them. The hidden file matches *.bmp and still
    // must not be listed. The widths differ so that ClientWidth alone tells which picture is
    // loaded.
    void SetUp() override
    {
        pictures.Write("a.bmp", BmpBytes(10, 8, 0xFF0000));
        pictures.Write("b.bmp", BmpBytes(20, 8, 0x00FF00));
        pictures.Write("C.bmp", BmpBytes(30, 8, 0x0000FF));
        pictures.Write("cz-broken.bmp", "no picture");
        pictures.Write("d.bmp", BmpBytes(40, 8, 0xFFFFFF));
        pictures.Write("icon.ico", "not in the mask");
        pictures.Write("notes.txt", "not in the mask");
        pictures.Write(".hidden.bmp", BmpBytes(5, 5, 0));
        elsewhere.Write("x.bmp", BmpBytes(60, 9, 0x123456));
        elsewhere.Write("y.bmp", BmpBytes(70, 9, 0x654321));
        elsewhere.Write("z.other", "no format");
        startup.Write("s1.bmp", BmpBytes(11, 11, 0x111111));
        startup.Write("s2.bmp", BmpBytes(12, 12, 0x222222));
    }
    // Replaces any earlier viewer, so a form reference from a previous Start is dead after this
    // call.
    TForm1 &Start(std::vector<std::string> Plugins = {})
    {
        viewer = std::make_unique<TViewer>(Plugins);
        return viewer->Start(startup.Path());
    }
    std::string Caption() { return viewer->Window().Caption; }
    int Width() { return viewer->Window().ClientWidth; }
    std::vector<std::string> Boxes() { return viewer->BoxTexts(); }

    // Members are destroyed in reverse order: the viewer first, then the folders it worked in, and
    // the directory guard last.
    TCurrentDirGuard cwd;
    TTempFolder pictures, elsewhere, startup;
    std::unique_ptr<TViewer> viewer;
};

// What one action leaves: caption, client width, current entry.
struct Step {
    // Current is the list index after the action; it can change while Caption and Width stay those
    // of the picture before.
    const char *Action;
    std::string Caption;
    int Width;
    int Current;
};

} // namespace

TEST_F(Browse, StepsForwardAndBackWithWrapAroundPassingOverABrokenPicture)
{
    TForm1 &form = Start();
    form.OpenPicture(pictures / "b.bmp");
    const std::string broken = "ビットマップ イメージは有効ではありません";
    // The rows form one walk from b at index 1, each starting where the last ended: forward 2, 3,
    // 4 and round to 0, then back round to 4, 3, 2. At index 3 the caption and width remain those
    // of the picture shown before.
    const Step steps[] = {
        {"next", "Lumora - C.bmp", 30, 2},
        {"next", "Lumora - C.bmp", 30, 3},   // the broken one: its error, nothing else
        {"next", "Lumora - d.bmp", 40, 4},
        {"next", "Lumora - a.bmp", 10, 0},
        {"prev", "Lumora - d.bmp", 40, 4},
        {"prev", "Lumora - d.bmp", 40, 3},
        {"prev", "Lumora - C.bmp", 30, 2},
    };
    for (const Step &s : steps) {
        // N3 steps forward and N4 back. The std::string makes this a comparison of text, not of
        // pointers.
        form.WindowMenuClick(std::string(s.Action) == "next" ? *form.N3 : *form.N4);
        EXPECT_EQ(Caption(), s.Caption) << s.Action << " to " << s.Current;
        EXPECT_EQ(Width(), s.Width) << s.Action << " to " << s.Current;
        EXPECT_EQ(form.FileListBox1->ItemIndex(), s.Current);
    }
    // The broken entry is met once in each direction, hence two boxes. rfind from position 0 tests
    // only the beginning, so a box may say more after the message.
    std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::string &b : boxes)
        EXPECT_EQ(b.rfind(broken, 0), 0u) << b;
}

TEST_F(Browse, KeysAndTheWheelStepAsTheMenuDoes)
{
    TForm1 &form = Start();
    form.OpenPicture(pictures / "a.bmp");
    struct Input {
        const char *Name;
        std::function<void()> Do;
        std::string Caption;
    };
    // The rows depend on their order, as each goes on from the entry the last one reached. A wheel
    // turn of 120 is one step and a positive turn goes back: -240 leads from a over b to C, the
    // first +60 is only kept, and the second completes 120 and steps to b. Where a key lands on
    // the broken file the caption does not change, so the row after it shows that the selection
    // did move.
    const Input inputs[] = {
        {"Insert", [&] { form.WindowKeyDown(VK_INSERT, 0); }, "Lumora - b.bmp"},
        {"Ctrl+S", [&] { form.WindowKeyDown('S', ssCtrl); }, "Lumora - C.bmp"},
        {"Delete", [&] { form.WindowKeyDown(VK_DELETE, 0); }, "Lumora - b.bmp"},
        {"Ctrl+A", [&] { form.WindowKeyDown('A', ssCtrl); }, "Lumora - a.bmp"},
        {"wheel -240", [&] { form.WindowMouseWheel(-240, 0, {}); }, "Lumora - C.bmp"},
        {"wheel +60", [&] { form.WindowMouseWheel(60, 0, {}); }, "Lumora - C.bmp"},
        {"wheel +60 again", [&] { form.WindowMouseWheel(60, 0, {}); }, "Lumora - b.bmp"},
        {"wheel +120", [&] { form.WindowMouseWheel(120, 0, {}); }, "Lumora - a.bmp"},
        {"Right", [&] { form.WindowKeyDown(VK_RIGHT, 0); }, "Lumora - b.bmp"},
        {"Page Down", [&] { form.WindowKeyDown(VK_NEXT, 0); }, "Lumora - C.bmp"},
        {"Space", [&] { form.WindowKeyDown(VK_SPACE, 0); }, "Lumora - C.bmp"},   // onto the broken one
        {"Space again", [&] { form.WindowKeyDown(VK_SPACE, 0); }, "Lumora - d.bmp"},
        {"Left", [&] { form.WindowKeyDown(VK_LEFT, 0); }, "Lumora - d.bmp"},   // back onto the broken one
        {"Page Up", [&] { form.WindowKeyDown(VK_PRIOR, 0); }, "Lumora - C.bmp"},
        {"BackSpace", [&] { form.WindowKeyDown(VK_BACK, 0); }, "Lumora - b.bmp"},
        {"End", [&] { form.WindowKeyDown(VK_END, 0); }, "Lumora - d.bmp"},
        {"Home", [&] { form.WindowKeyDown(VK_HOME, 0); }, "Lumora - a.bmp"},
        {"Shift+Space is no step", [&] { form.WindowKeyDown(VK_SPACE, ssShift); }, "Lumora - a.bmp"},
    };
    for (const Input &i : inputs) {
        i.Do();
        EXPECT_EQ(Caption(), i.Caption) << i.Name;
    }
    EXPECT_EQ(Boxes().size(), 2u);   // the broken picture, reached twice
}

// Both keys report index -1, Home included, and the window keeps its bare caption because nothing
// was loaded.
TEST_F(Browse, FirstAndLastInAnEmptyListingAreTheListIndexError)
{
    TForm1 &form = Start();
    form.FileListBox1->SetMask("*.none");
    form.WindowKeyDown(VK_HOME, 0);
    form.WindowKeyDown(VK_END, 0);
    const std::string minusOne = "リストのインデックスが範囲を超えています (-1)";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{minusOne, minusOne}));
    EXPECT_EQ(Caption(), "Lumora");
}

// The scripted backend only records the request to end, so the test goes on and can ask for it.
TEST_F(Browse, QEndsTheProgramAsExitDoes)
{
    TForm1 &form = Start();
    EXPECT_TRUE(form.WindowKeyDown('Q', 0));
    EXPECT_TRUE(viewer->backend.Terminated());
}

TEST_F(Browse, TheKeysBoxListsEveryShortcutBesideItsMenuItem)
{
    TForm1 &form = Start();
    form.WindowMenuClick(*form.Keys1);
    // An ASSERT, since the reference to Boxes[0] below needs the box to exist.
    ASSERT_EQ(viewer->backend.Boxes.size(), 1u);
    const TScriptedBackend::Box &box = viewer->backend.Boxes[0];
    EXPECT_EQ(box.Caption, "操作方法");
    EXPECT_EQ(box.Icon, TMsgBoxIcon::Information);
    // The fragments with a line break also pin the end of their line, so a key added after the
    // listed ones fails here. The last one only asks that the wheel is mentioned.
    for (const char *line : {"画像ファイルの読み出し: Ctrl+L\n", "先の画像を見る: Ins, Ctrl+S, Right, PgDn, Space\n",
                             "前の画像を見る: Del, Ctrl+A, Left, PgUp, BkSp\n", "最初の画像を見る: Home\n",
                             "最後の画像を見る: End\n", "終了: Q\n", "マウスホイール"})
        EXPECT_NE(box.Text.find(line), std::string::npos) << line << " in\n" << box.Text;
    EXPECT_EQ(box.Text.find("saki"), std::string::npos);
}

// With no entry selected, a step forward takes the first of the two start-up pictures and a step
// back the last.
TEST_F(Browse, StepsBeforeAnythingWasOpenedGoThroughTheStartUpFolder)
{
    TForm1 &form = Start();
    form.N3Click(&form);
    EXPECT_EQ(Caption(), "Lumora - s1.bmp");
    // The reset destroys the first viewer before the second is built; the assignment in Start
    // alone would build the new one while the old still lives. From here on form must not be used.
    TForm1 &again = (viewer.reset(), Start());
    again.N4Click(&again);
    EXPECT_EQ(Caption(), "Lumora - s2.bmp");
}

TEST_F(Browse, OpenPictureCases)
{
    // Current is -1 where no entry is selected.
    struct Case {
        const char *Name;
        std::string Path;
        std::string Caption;
        int Current;
        std::string Folder;   // the listing's folder afterwards
    };
    // An existing file moves the listing to its folder even when the mask or its hidden name keeps
    // it from being listed and opened. A folder or a missing file leaves the listing in the
    // start-up folder. The relative path works only because the temporary folders share a parent:
    // it climbs out of the start-up folder and down into pictures.
    const Case cases[] = {
        {"a full path", pictures / "C.bmp", "Lumora - C.bmp", 2, pictures.Path()},
        // The same file on Windows, whose names ignore case; none on POSIX.
        OnWindows() ? Case{"a name differing in letter case", pictures / "c.bmp", "Lumora - C.bmp", 2, pictures.Path()}
                    : Case{"a name differing in letter case", pictures / "c.bmp", "Lumora", -1, startup.Path()},
        {"a name outside the mask", pictures / "icon.ico", "Lumora", -1, pictures.Path()},
        {"a hidden file", pictures / ".hidden.bmp", "Lumora", -1, pictures.Path()},
        {"a folder", pictures.Path(), "Lumora", -1, startup.Path()},
        {"a missing file", pictures / "none.bmp", "Lumora", -1, startup.Path()},
        {"a bare name in the start-up folder", "s2.bmp", "Lumora - s2.bmp", 1, startup.Path()},
        {"a relative path", "../" + Utf8Name(Utf8Path(pictures.Path()).filename()) + "/d.bmp",
         "Lumora - d.bmp", 4, pictures.Path()},
    };
    // Each case gets a new viewer, so no selection or folder carries over from the one before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1 &form = Start();
        form.OpenPicture(c.Path);
        EXPECT_EQ(Caption(), c.Caption);
        EXPECT_EQ(form.FileListBox1->ItemIndex(), c.Current);
        EXPECT_EQ(form.FileListBox1->Directory(), c.Folder);
        // Paths that open nothing do so silently, without an error box.
        EXPECT_TRUE(Boxes().empty());
    }
}

// A path through a link names the file the kernel finds: "link/.." is the
// folder the link leads into, not the one holding the link.
TEST_F(Browse, APathThroughALinkOpensTheFileItNames)
{
    // Two files share the name x.bmp, so the caption cannot tell them apart; the width does, 100
    // in sym/real and 120 in sym.
    const TTempFolder tree;
    tree.MakeFolder("sym/real/sub");
    tree.Write("sym/real/x.bmp", BmpBytes(100, 60, 0x102030));
    tree.Write("sym/x.bmp", BmpBytes(120, 80, 0x302010));
    if (OnWindows())
        GTEST_SKIP() << "Wine makes no symbolic links";
    // A relative link target counts from the folder holding the link, so link leads to
    // sym/real/sub and alias to sym/real.
    std::filesystem::create_directory_symlink("real/sub", tree / "sym/link");
    std::filesystem::create_directory_symlink("real", tree / "sym/alias");
    struct Case {
        std::string Path;
        int Width;
        std::string Folder;
    };
    // In the first row link/.. is sym/real, hence 100; dropping "link/.." as mere text would give
    // sym/x.bmp and 120. The alias row has no "..", and its folder is still expected under the
    // real name. The last row passes through no link, so there both readings agree.
    const Case cases[] = {
        {tree / "sym/link/../x.bmp", 100, tree / "sym/real"},
        {tree / "sym/link/../../x.bmp", 120, tree / "sym"},
        {tree / "sym/alias/x.bmp", 100, tree / "sym/real"},
        {tree / "sym/link/./../x.bmp", 100, tree / "sym/real"},
        {tree / "sym/real/../x.bmp", 120, tree / "sym"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Path);
        TForm1 &form = Start();
        form.OpenPicture(c.Path);
        EXPECT_EQ(Caption(), "Lumora - x.bmp");
        EXPECT_EQ(Width(), c.Width);
        EXPECT_EQ(form.FileListBox1->Directory(), c.Folder);
        EXPECT_TRUE(Boxes().empty());
    }
}

// The listing changes folder with nothing selected, which is why the next step lands on its first
// entry, x.bmp.
TEST_F(Browse, AFileOutsideTheMaskInAnotherFolderMovesTheListingWithoutOpening)
{
    TForm1 &form = Start();
    form.OpenPicture(elsewhere / "z.other");
    EXPECT_EQ(Caption(), "Lumora");
    EXPECT_EQ(Width(), 300);
    EXPECT_EQ(form.FileListBox1->Directory(), elsewhere.Path());
    form.N3Click(&form);
    EXPECT_EQ(Caption(), "Lumora - x.bmp");
}

// The two patterns list a.bmp at 0 and 1 and put b.bmp at 2. Opening a selects the later one, so a
// single step forward reaches b, and two steps back pass over index 1 to 0.
TEST_F(Browse, AFileMatchedTwiceIsListedTwiceAndEndsAsTheSecond)
{
    TForm1 &form = Start();
    form.FileListBox1->SetMask("*.bmp;a.*");
    form.OpenPicture(pictures / "a.bmp");
    EXPECT_EQ(form.FileListBox1->ItemIndex(), 1);
    EXPECT_EQ(form.FileListBox1->Items(0), "a.bmp");
    form.N3Click(&form);
    EXPECT_EQ(Caption(), "Lumora - b.bmp");
    form.N4Click(&form);
    form.N4Click(&form);
    EXPECT_EQ(Caption(), "Lumora - a.bmp");
    EXPECT_EQ(form.FileListBox1->ItemIndex(), 0);
}

// With one entry the wrap-around leads from 0 back to 0 in both directions.
TEST_F(Browse, OneEntryStepsOntoItselfAndNoEntryIsTheMinusOneError)
{
    TForm1 &form = Start();
    TTempFolder single, empty;
    single.Write("only.bmp", BmpBytes(33, 3, 0));
    empty.Write("nothing.txt");
    form.OpenPicture(single / "only.bmp");
    form.N3Click(&form);
    form.N4Click(&form);
    EXPECT_EQ(Caption(), "Lumora - only.bmp");
    EXPECT_EQ(form.FileListBox1->ItemIndex(), 0);

    // The text file exists, so the listing moves to its folder, but nothing there matches the
    // mask. Each step then reports -1, while the picture opened before stays in the window.
    form.OpenPicture(empty / "nothing.txt");
    form.WindowMenuClick(*form.N3);
    form.WindowMenuClick(*form.N4);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"リストのインデックスが範囲を超えています (-1)",
                                                 "リストのインデックスが範囲を超えています (-1)"}));
    EXPECT_EQ(Caption(), "Lumora - only.bmp");
    EXPECT_EQ(Width(), 33);
}

TEST_F(Browse, TheListingReadsItsFolderOnlyWhenFolderOrMaskChange)
{
    TForm1 &form = Start();
    form.OpenPicture(pictures / "a.bmp");
    // Counted after the first opening, as that one had to read the pictures folder; the checks
    // below compare against this number.
    int reads = form.FileListBox1->ReadCount();
    pictures.Write("added-later.bmp", BmpBytes(1, 1, 0));
    form.OpenPicture(pictures / "b.bmp");
    form.OpenPicture("d.bmp");
    // Seven steps over five entries wrap round at least once, which must not cause a new read
    // either.
    for (int i = 0; i < 7; ++i)
        form.WindowMenuClick(*form.N3);
    form.WindowMouseWheel(240, 0, {});
    // The file is on disk but came after the folder was read. Asking for it does not refresh the
    // listing, so Count stays at five.
    form.OpenPicture(pictures / "added-later.bmp");
    EXPECT_EQ(form.FileListBox1->ReadCount(), reads);
    EXPECT_EQ(form.FileListBox1->Count(), 5);
    // A change of folder costs exactly one read.
    form.OpenPicture(elsewhere / "x.bmp");
    EXPECT_EQ(form.FileListBox1->ReadCount(), reads + 1);
}

TEST_F(Browse, DroppingOpensTheFirstFileOnly)
{
    TForm1 &form = Start();
    form.WindowDropFiles({pictures / "b.bmp", pictures / "a.bmp", pictures / "d.bmp"});
    EXPECT_EQ(Caption(), "Lumora - b.bmp");
    // The first path is a folder, which opens nothing, and the picture after it is not tried in
    // its place.
    form.WindowDropFiles({elsewhere.Path(), pictures / "a.bmp"});
    EXPECT_EQ(Caption(), "Lumora - b.bmp");
    form.WindowDropFiles({});
    form.WindowDropFiles({pictures / "cz-broken.bmp"});
    EXPECT_EQ(Caption(), "Lumora - b.bmp");
    // Only the broken picture brings up a box; the folder and the empty drop pass silently.
    EXPECT_EQ(Boxes().size(), 1u);
    // The path ends at its first NUL, as the shell hands it over.
    form.WindowDropFiles({pictures / "d.bmp" + std::string("\0.bmp", 5)});
    // The explicit length 5 above counts the NUL and the four characters after it; without it the
    // literal would end at the NUL and the drop would be a plain name.
    EXPECT_EQ(Caption(), "Lumora - d.bmp");
}

TEST_F(Browse, TheDialogOpensNarrowsTheMaskAndNamesThePictureInTheCaption)
{
    TForm1 &form = Start();
    form.OpenPicture(pictures / "b.bmp");
    // A mask that the dialog's y.bmp does not match, so the choice has to replace it with the
    // file's own name.
    form.FileListBox1->SetMask("a*.bmp");
    viewer->backend.AnswerDialog(elsewhere / "y.bmp");
    form.WindowMenuClick(*form.N1);
    EXPECT_EQ(Width(), 70);
    EXPECT_EQ(Caption(), "Lumora - y.bmp");
    EXPECT_EQ(form.FileListBox1->Directory(), elsewhere.Path());
    EXPECT_EQ(form.FileListBox1->Mask(), "y.bmp");
    EXPECT_EQ(form.FileListBox1->ItemIndex(), 0);
    // Stepping stays on that file; dropping another name opens nothing.
    form.N3Click(&form);
    EXPECT_EQ(Caption(), "Lumora - y.bmp");
    // The narrowed mask y.bmp stays in force: the listing goes to pictures, finds no such name
    // there and is empty, and the old picture remains.
    form.OpenPicture(pictures / "d.bmp");
    EXPECT_EQ(Caption(), "Lumora - y.bmp");
    EXPECT_EQ(form.FileListBox1->Count(), 0);
    ASSERT_EQ(viewer->backend.Dialogs.size(), 1u);
    // Without plug-ins the dialog offers the bitmap filter alone.
    EXPECT_EQ(viewer->backend.Dialogs[0].Filters,
              (std::vector<std::pair<std::string, std::string>>{{"画像データ", "*.bmp"}}));
}

TEST_F(Browse, TheDialogSelectsAnEntryOfTheMaskAndRemembersTheFile)
{
    TForm1 &form = Start();
    // The answers are used up in order, one for each click on N1: a picture, a cancelled dialog,
    // and the broken file.
    viewer->backend.AnswerDialog(pictures / "d.bmp");
    viewer->backend.AnswerDialog(std::nullopt);
    viewer->backend.AnswerDialog(pictures / "cz-broken.bmp");
    form.WindowMenuClick(*form.N1);
    EXPECT_EQ(Caption(), "Lumora - d.bmp");
    EXPECT_EQ(Width(), 40);
    // d.bmp already matches the mask, so the mask is kept and the file is selected among its
    // neighbours.
    EXPECT_EQ(form.FileListBox1->Mask(), "*.bmp");
    EXPECT_EQ(form.FileListBox1->ItemIndex(), 4);
    form.WindowMenuClick(*form.N1);
    // The second dialog starts from the file chosen in the first; cancelling it leaves the
    // selection as it was.
    EXPECT_EQ(viewer->backend.Dialogs[1].FileName, pictures / "d.bmp");
    EXPECT_EQ(form.FileListBox1->ItemIndex(), 4);
    // A failed load leaves the listing alone.
    form.FileListBox1->SetItemIndex(1);
    // The selection was set to b without loading it, so the caption still names d. After the
    // failed load the index must still be 1, and the step below proves it: from 1 it reaches C,
    // whereas from d at 4 it would wrap to a.
    form.WindowMenuClick(*form.N1);
    EXPECT_EQ(form.FileListBox1->ItemIndex(), 1);
    EXPECT_EQ(Caption(), "Lumora - d.bmp");
    EXPECT_EQ(Boxes().size(), 1u);
    form.N3Click(&form);
    EXPECT_EQ(Caption(), "Lumora - C.bmp");
}

TEST_F(Browse, AnArchivePluginsEntryIsListedButHasNoPictureFormat)
{
    // Written before the viewer starts, so that it is there when the folder is first read.
    elsewhere.Write("photo.jpg", "archive member");
    TForm1 &form = Start({"am_full"});
    form.OpenPicture(elsewhere / "y.bmp");
    // y.bmp is the last entry, so one step forward wraps to photo.jpg at 0. The error names the
    // extension, and the window keeps y.bmp.
    form.WindowMenuClick(*form.N3);
    EXPECT_EQ(form.FileListBox1->Items(0), "photo.jpg");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"拡張子 .jpg の画像形式は処理できません."}));
    EXPECT_EQ(Caption(), "Lumora - y.bmp");
}
