/*
 * Checks how file names are split, completed and compared under POSIX rules, and skips itself on
 * Windows. The slash is the one delimiter here: backslashes and drive letters are ordinary
 * characters of a name.
 */
#include <gtest/gtest.h>

#include "platform/rtl/FileNames.h"
#include "tests/common/TestSystem.h"

namespace {

struct NameCase {
    const char *name, *path, *file, *ext;
};

// The extension runs from the last dot after the last slash, dot included. So "/pics.bmp/scan" has
// none, "name." has "." and ".hidden" is all extension.
const NameCase kNames[] = {
    {"/pics/a.tar.gz", "/pics/", "a.tar.gz", ".gz"},
    {"a.b.c.d", "", "a.b.c.d", ".d"},
    {"noext", "", "noext", ""},
    {"/pics/noext", "/pics/", "noext", ""},
    {"/pics.bmp/scan", "/pics.bmp/", "scan", ""},
    {"/pics.bmp/", "/pics.bmp/", "", ""},
    {"/dir/", "/dir/", "", ""},
    {"/dir//", "/dir//", "", ""},
    {"/", "/", "", ""},
    {"name.", "", "name.", "."},
    {"..", "", "..", "."},
    {"/a/..", "/a/", "..", "."},
    {"C:\\x\\y.jpg", "", "C:\\x\\y.jpg", ".jpg"},
    {"C:pic.png", "", "C:pic.png", ".png"},
    {"/写真/猫.JPG", "/写真/", "猫.JPG", ".JPG"},
    {"/写真.d/猫", "/写真.d/", "猫", ""},
    {"/ファイル/表.gif", "/ファイル/", "表.gif", ".gif"},
    {".hidden", "", ".hidden", ".hidden"},
    {"/x/.hidden.spi", "/x/", ".hidden.spi", ".spi"},
    {"", "", "", ""},
};

TEST(FileNames, SplitsAtTheLastDelimiter)
{
    if (OnWindows())
        GTEST_SKIP() << "POSIX path rules; tests/windows checks the Windows ones";
    for (const auto &c : kNames) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
        // The two parts must join to the name exactly as given, with double slashes kept.
        EXPECT_EQ(ExtractFilePath(c.name) + ExtractFileName(c.name), c.name);
    }
}

TEST(FileNames, TrailingDelimiter)
{
    if (OnWindows())
        GTEST_SKIP() << "POSIX path rules; tests/windows checks the Windows ones";
    // Empty stays empty, as a slash would turn it into the root. "a\" still gains a slash.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {"/a", "/a/"}, {"/a/", "/a/"}, {"/", "/"}, {"a\\", "a\\/"}, {"/写真", "/写真/"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(IncludeTrailingPathDelimiter(in), out) << in;
}

TEST(FileNames, SameFileNameIsExactOnThisFileSystem)
{
    if (OnWindows())
        GTEST_SKIP() << "POSIX path rules; tests/windows checks the Windows ones";
    EXPECT_TRUE(SameFileName("/a/b.spi", "/a/b.spi"));
    EXPECT_FALSE(SameFileName("/a/b.spi", "/a/B.spi"));
    // The names are compared as text, so a trailing slash makes a difference.
    EXPECT_FALSE(SameFileName("/a/b.spi", "/a/b.spi/"));
}

} // namespace
