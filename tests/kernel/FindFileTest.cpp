/*
 * Checks wildcard matching on its own and then directory enumeration through FindFirst, FindNext
 * and FindClose. The Find helper drains one search into a list of names, and DirectoryOrder lists
 * a folder through the standard library, so that the order can be compared too. The fixture fills
 * a new folder for each test with ordinary, hidden, read-only and linked entries. A search returns
 * 0 while it has an entry, and one TSearchRec carries its state from call to call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/FindFile.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestSystem.h"

namespace {

TEST(MatchesMask, StarAndQuestionMarkIgnoringAsciiCase)
{
    struct Case {
        const char *name, *mask;
        bool match;
    };
    const Case cases[] = {
        {"DSC0001.JPG", "*.jpg", true},
        {"a.jpg", "*.JPG", true},
        {"a.jpg", "*.jp", false},
        {"a.jpgx", "*.jpg", false},
        {"x.tar.gz", "*.gz", true},
        {"x.tar.gz", "*.tar", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"", "?", false},
        {"anything", "*", true},
        {"anything", "**", true},
        {"aaa", "*a*a*a*", true},
        {"aa", "*a*a*a*", false},
        {"mississippi", "*sip*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"noext", "*.*", false},
        // "?" is one character, however many bytes it takes.
        {"写真.jpg", "??.jpg", true},
        {"写真.jpg", "?.jpg", false},
        {"写真.jpg", "???.jpg", false},
        {"写真.jpg", "*?.JPG", true},
        {"猫", "?", true},
        {"é", "?", true},
        {"é", "??", false},
        // Only ASCII letters are folded.
        {"É.jpg", "é.jpg", false},
        {"写真.JPG", "写真.jpg", true},
        {"ab", "AB", true},
        {"[a].spi", "[a].spi", true},
        {"a\\b", "a\\b", true},
        // Bytes that are not valid UTF-8 are still matched, one by one.
        {"\xFF\xFE.spi", "??.spi", true},
        {"\x80\x80", "?", true},
        // A later "*" must reach the byte after a lone continuation byte.
        {"00\xAA", "*0*\xAA", true},
        {"00\xAA", "*0?", true},
        {"\xAA\xAA", "??", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << "'" << c.name << "' ~ '" << c.mask << "'";
}

TEST(MatchesMask, ManyStarsAgainstALongNameStillAnswer)
{
    const std::string name(4000, 'a');
    std::string mask;
    // The mask becomes 200 pairs of "*a" against 4000 letters. With a final "b" on the mask alone
    // there is no match, and a matcher that retried every way of sharing the letters among the
    // stars would practically never finish.
    for (int i = 0; i < 200; ++i)
        mask += "*a";
    EXPECT_TRUE(MatchesMask(name, mask));
    EXPECT_FALSE(MatchesMask(name, mask + "b"));
    EXPECT_TRUE(MatchesMask(name + "b", mask + "b"));
}

// The names the enumeration yields, in its order.
std::vector<std::string> Find(const std::string &Path, uint32_t Attr)
{
    std::vector<std::string> names;
    TSearchRec f;
    // r is 0 while f holds an entry; anything else ends the loop, so a failed FindFirst gives an
    // empty list.
    for (int r = FindFirst(Path, Attr, f); r == 0; r = FindNext(f))
        names.push_back(f.Name);
    FindClose(f);
    return names;
}

// The order in which the file system delivers the names.
std::vector<std::string> DirectoryOrder(const std::string &Folder, const std::set<std::string> &Of)
{
    std::vector<std::string> names;
    // directory_iterator promises no particular order, so the expected list comes from filtering a
    // real pass instead of being written out by hand.
    for (const auto &entry : std::filesystem::directory_iterator(Folder))
        if (Of.count(entry.path().filename().string()) != 0)
            names.push_back(entry.path().filename().string());
    return names;
}

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip inside SetUp also keeps the test body from running.
        if (OnWindows())
            GTEST_SKIP() << "Wine makes no symbolic links; tests/windows lists folders through FindFirstFileExW";
        // Each file contains its own name, so its size is known: "readonly.spi" has 12 bytes.
        for (const char *name : {"a.spi", "B.SPI", ".hidden.spi", "c.txt", "noext", "写真.spi", "readonly.spi"})
            dir.Write(name, name);
        std::filesystem::permissions(dir / "readonly.spi", std::filesystem::perms::owner_read);
        std::filesystem::create_directories(dir / "sub.spi");
        std::filesystem::create_symlink(dir / "a.spi", dir / "link.spi");
        std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.spi");
    }

    TTempFolder dir;
};

// Neither faHidden nor faDirectory is included, so hidden files and folders stay out of a search
// with this filter.
const uint32_t kPlugins = faReadOnly | faSysFile | faArchive;

TEST_F(FindFileTest, FindsOrdinaryFilesInFileSystemOrder)
{
    const std::vector<std::string> found = Find(dir / "*.spi", kPlugins);
    EXPECT_EQ(found, DirectoryOrder(dir.Path(), {"a.spi", "B.SPI", "写真.spi", "readonly.spi", "link.spi"}));
}

TEST_F(FindFileTest, TheFilterAddsHiddenFilesAndFolders)
{
    const auto asSet = [](const std::vector<std::string> &v) { return std::set<std::string>(v.begin(), v.end()); };
    using Names = std::set<std::string>;
    const Names plain = {"a.spi", "B.SPI", "写真.spi", "readonly.spi", "link.spi"};
    Names hidden = plain, folders = plain, both = plain;
    hidden.insert(".hidden.spi");
    folders.insert("sub.spi");
    both.insert({".hidden.spi", "sub.spi"});
    // Even a filter of 0 yields readonly.spi: the read-only bit does not hold an entry back.
    // dangling.spi is in none of the sets, not even the one for faAnyFile.
    EXPECT_EQ(asSet(Find(dir / "*.spi", 0)), plain);
    EXPECT_EQ(asSet(Find(dir / "*.spi", faHidden | kPlugins)), hidden);
    EXPECT_EQ(asSet(Find(dir / "*.spi", faDirectory | kPlugins)), folders);
    EXPECT_EQ(asSet(Find(dir / "*.spi", faAnyFile)), both);
    // As a search mask "*.*" also takes "noext", unlike MatchesMask, which refuses that pair.
    EXPECT_EQ(asSet(Find(dir / "*.*", kPlugins)),
              (Names{"a.spi", "B.SPI", "写真.spi", "readonly.spi", "link.spi", "c.txt", "noext"}));
    EXPECT_EQ(asSet(Find(dir / "?.spi", kPlugins)), (Names{"a.spi", "B.SPI"}));
}

TEST_F(FindFileTest, NamesOnlyFindsTheSameEntries)
{
    const uint32_t filters[] = {kPlugins, faHidden, faDirectory, faAnyFile};
    for (uint32_t attr : filters) {
        std::vector<std::string> names;
        TSearchRec f;
        for (int r = FindFirst(dir / "*", attr, f, TFindDetails::fdNamesOnly); r == 0; r = FindNext(f)) {
            names.push_back(f.Name);
            // readonly.spi is listed here without its read-only bit, so a names-only search cannot
            // be used to read that attribute.
            EXPECT_EQ(f.Attr & faReadOnly, 0u) << f.Name;
        }
        FindClose(f);
        EXPECT_EQ(names, Find(dir / "*", attr)) << attr;
    }
}

TEST_F(FindFileTest, ReportsAttributesAndSize)
{
    TSearchRec f;
    ASSERT_EQ(FindFirst(dir / "readonly.spi", kPlugins, f), 0);
    EXPECT_EQ(f.Name, "readonly.spi");
    EXPECT_EQ(f.Attr, static_cast<uint32_t>(faArchive | faReadOnly));
    EXPECT_EQ(f.Size, 12);
    EXPECT_NE(FindNext(f), 0);
    FindClose(f);

    ASSERT_EQ(FindFirst(dir / "sub.spi", faDirectory, f), 0);
    EXPECT_EQ(f.Attr, static_cast<uint32_t>(faDirectory));
    ASSERT_EQ(FindFirst(dir / ".hidden.spi", faHidden, f), 0);
    EXPECT_EQ(f.Attr, static_cast<uint32_t>(faArchive | faHidden));
    FindClose(f);
    // This closes a record that is already closed.
    FindClose(f);
}

TEST_F(FindFileTest, NothingFound)
{
    TSearchRec f;
    EXPECT_NE(FindFirst(dir / "*.png", kPlugins, f), 0);
    EXPECT_NE(FindFirst(dir / "missing/*.spi", kPlugins, f), 0);
    EXPECT_NE(FindFirst(dir / "a.spi/*", kPlugins, f), 0);
    EXPECT_NE(FindNext(f), 0);
    FindClose(f);
    // A record that no FindFirst has filled still has to answer FindNext with an end and accept
    // FindClose.
    TSearchRec never;
    EXPECT_NE(FindNext(never), 0);
    FindClose(never);
}

} // namespace
