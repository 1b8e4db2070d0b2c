#include <gtest/gtest.h>

#include "platform/rtl/FileNames.h"

namespace {

struct NameCase {
    const char *name, *path, *file, *ext;
};

const NameCase kNames[] = {
    {"/pics/a.tar.gz", "/pics/", "a.tar.gz", ".gz"},
    {"noext", "", "noext", ""},
    {"/pics.bmp/scan", "/pics.bmp/", "scan", ""},
    {"/dir/", "/dir/", "", ""},
    {"C:\\x\\y.jpg", "", "C:\\x\\y.jpg", ".jpg"},
    {"/写真/猫.JPG", "/写真/", "猫.JPG", ".JPG"},
    {".hidden", "", ".hidden", ".hidden"},
    {"", "", "", ""},
};

TEST(FileNames, SplitsAtTheLastDelimiter)
{
    for (const auto &c : kNames) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
    }
}

TEST(FileNames, TrailingDelimiter)
{
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

} // namespace
