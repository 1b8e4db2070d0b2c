/*
 * Checks file and folder lookup, changing the current folder, and path expansion against the
 * running system. The first two tests lay out their entries in a TTempFolder and compare the
 * answers with a table or a fixed message. The current folder belongs to the whole process, so the
 * second test saves it and puts it back at its end. Expansion is compared as plain strings and
 * creates no files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kernel/Files.h"
#include "platform/rtl/Exception.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestSystem.h"

namespace {

TEST(Files, AFolderIsNotAFile)
{
    if (OnWindows())
        GTEST_SKIP() << "Wine makes no symbolic links, and /dev/null is POSIX's";
    TTempFolder dir;
    dir.Write("pic.bmp", "BM");
    std::filesystem::create_directories(dir / "sub.bmp");
    std::filesystem::create_symlink(dir / "pic.bmp", dir / "link.bmp");
    std::filesystem::create_symlink(dir / "sub.bmp", dir / "dirlink.bmp");
    std::filesystem::create_symlink(dir / "gone.bmp", dir / "dangling.bmp");
    struct Case {
        std::string path;
        bool file, folder;
    };
    // Links are judged by their target: link.bmp counts as a file, dirlink.bmp as a folder,
    // dangling.bmp as neither. A trailing slash demands a folder, so "pic.bmp/" is no file, and
    // /dev/null exists but is a device.
    const Case cases[] = {
        {dir / "pic.bmp", true, false},   {dir / "sub.bmp", false, true},  {dir / "link.bmp", true, false},
        {dir / "dirlink.bmp", false, true}, {dir / "dangling.bmp", false, false}, {dir / "gone.bmp", false, false},
        {dir / "sub.bmp/", false, true},  {dir / "pic.bmp/", false, false}, {"", false, false},
        {"/dev/null", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
    }
}

TEST(Files, CurrentFolderMovesOrRaisesInOutError)
{
    TTempFolder dir;
    const std::string saved = GetCurrentDir();
    // canonical() resolves links in the temporary path, because the system reports the current
    // folder without them.
    const std::string folder = Utf8Name(std::filesystem::canonical(Utf8Path(dir.MakeFolder("写真"))));
    SetCurrentDir(dir / "写真");
    EXPECT_EQ(GetCurrentDir(), folder);
    EXPECT_TRUE(FileExists(dir.Write("写真/a.jpg", "x")));
    EXPECT_TRUE(FileExists("a.jpg"));

    const std::string file = dir.Write("plain.txt", "x");
    const std::pair<std::string, std::string> failures[] = {
        {dir / "missing", "No such file or directory"},
        {file, "Not a directory"},
        {"", "No such file or directory"},
    };
    for (const auto &[target, reason] : failures) {
        try {
            SetCurrentDir(target);
            ADD_FAILURE() << "entered " << target;
        } catch (const EInOutError &e) {
            // Windows words its reasons itself, in the user's language.
            const std::string message = "Cannot change to folder \"" + target + "\". ";
            if (OnWindows())
                EXPECT_EQ(e.Message().substr(0, message.size()), message);
            else
                EXPECT_EQ(e.Message(), message + reason);
        }
    }
    // None of the three failed changes may have moved the process.
    EXPECT_EQ(GetCurrentDir(), folder);
    SetCurrentDir(saved);
}

TEST(Files, ExpandFileNameResolvesLexically)
{
    if (OnWindows())
        GTEST_SKIP() << "POSIX paths; tests/windows expands Windows ones";
    // Relative names are put after the current folder. "./x/../y" drops x although no such folder
    // was made, ".." stops at the root, and a trailing slash is kept where it was given
    // ("/a/./b/") but not added ("/a/b/..").
    const std::string cwd = GetCurrentDir();
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b/", "/a/b/"},
        {"//a//b", "/a/b"},
        {"/..", "/"},
        {"/../..", "/"},
        {"/", "/"},
        {"/a/b/..", "/a"},
        {"/a/.", "/a"},
        {"/写真/./猫.jpg", "/写真/猫.jpg"},
        {"rel.spi", cwd + "/rel.spi"},
        {"./x/../y", cwd + "/y"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ExpandFileName(in), out) << in;
}

} // namespace
