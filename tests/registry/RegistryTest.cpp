/*
 * Checks how keys and values are read from a registry kept as text in regedit's export format. A
 * fixture test writes such a text into its own temporary folder, where LUMORA_HKCU points, then
 * opens a key through TRegistry and compares what ReadString gives. Most rules stand as rows of
 * tables that pair a file's text with the expected result. The last two tests go without the
 * fixture: one sets the variables that decide the file's path, the other looks at the raw type and
 * bytes from ReadRegistryKey.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/kernel/Environment.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"
#include "tests/common/TempFolder.h"

namespace {

// The leading backslash makes the path start at the root, so it opens the same key whatever key is
// open at the time.
const std::string kKey = "\\Software\\Kuranobe\\Susie\\Plug-in";
// The same key as kKey, written as a section line with its root's name. Change both together. The
// CRLF case cuts off the final newline, so it has to stay the last character.
const std::string kSection = "[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n";

// Points the current user's registry at a file of the test's own.
class RegistryTest : public ::testing::Test {
protected:
    // Names the file without writing it. Until a test calls Use there is no registry file, which
    // the missing-file test relies on.
    void SetUp() override { SetEnvironmentVariable("LUMORA_HKCU", dir / "HKCU.reg"); }
    // The variable belongs to the whole process and would outlive the fixture. An empty value
    // counts as not set.
    void TearDown() override { SetEnvironmentVariable("LUMORA_HKCU", ""); }

    // Replaces the whole file. A key opened afterwards is looked up in the new text, even through
    // a TRegistry that opened one before.
    void Use(const std::string &Text) { dir.Write("HKCU.reg", Text); }

    TTempFolder dir;
};

// What reading "Path" gives: the text, or none when the value's type raises.
struct ReadCase {
    const char *what;
    std::string file;
    // An empty text stands for an empty value and for a missing one alike, as ReadString gives ""
    // for both.
    std::optional<std::string> path;
};

// Values lands inside kKey's section, but may open sections of its own; lines after such a section
// line no longer belong to kKey.
std::string Regedit(const std::string &Values)
{
    return "REGEDIT4\n\n" + kSection + Values;
}

// Strings, hex(1) and hex(2) read as text; the other types in the table raise. Text ends at its
// first NUL, or at the last byte if there is none: 2f,61,00,2f,62,00 gives "/a", and 2f,78 gives
// "/x".
TEST_F(RegistryTest, ReadsValuesAsText)
{
    // In quoted text a backslash escapes just a backslash or a quote, so a\nb keeps its four
    // characters. The string with an embedded NUL passes its length, 15, because building it from
    // a plain literal would stop at the NUL. When a name comes twice the later line wins, and =-
    // takes the value away again.
    const ReadCase cases[] = {
        {"string", Regedit("\"Path\"=\"/opt/susie/plugins\"\n"), "/opt/susie/plugins"},
        {"escapes", Regedit("\"Path\"=\"C:\\\\Susie\\\\\\\"spi\\\"\"\n"), "C:\\Susie\\\"spi\""},
        {"other backslashes stay", Regedit("\"Path\"=\"a\\nb\"\n"), "a\\nb"},
        {"empty string", Regedit("\"Path\"=\"\"\n"), ""},
        {"UTF-8", Regedit("\"Path\"=\"/home/花子/プラグイン\"\n"), "/home/花子/プラグイン"},
        {"expandable, not expanded", Regedit("\"Path\"=hex(2):25,48,4f,4d,45,25,2f,73,70,69,00\n"), "%HOME%/spi"},
        {"expandable without a NUL", Regedit("\"Path\"=hex(2):2f,78\n"), "/x"},
        {"expandable, empty", Regedit("\"Path\"=hex(2):\n"), ""},
        {"string as bytes", Regedit("\"Path\"=hex(1):2f,79,00\n"), "/y"},
        {"embedded NUL in bytes", Regedit("\"Path\"=hex(2):2f,61,00,2f,62,00\n"), "/a"},
        {"embedded NUL in a string", Regedit(std::string("\"Path\"=\"/a\0/b\"\n", 15)), "/a"},
        {"continued lines", Regedit("\"Path\"=hex(2):2f,6f,\\\n  70,74,\\\n  00\n"), "/opt"},
        {"CRLF", "REGEDIT4\r\n\r\n" + kSection.substr(0, kSection.size() - 1) + "\r\n\"Path\"=\"/crlf\"\r\n", "/crlf"},
        {"byte-order mark", "\xEF\xBB\xBF" + Regedit("\"Path\"=\"/bom\"\n"), "/bom"},
        {"no trailing newline", Regedit("\"Path\"=\"/end\""), "/end"},
        {"name in other case", Regedit("\"PATH\"=\"/upper\"\n"), "/upper"},
        {"blanks around =", Regedit("\"Path\" = \"/spaced\"  \n"), "/spaced"},
        {"later wins", Regedit("\"Path\"=\"/first\"\n\"Path\"=\"/second\"\n"), "/second"},
        {"section twice", Regedit("\"Path\"=\"/first\"\n[HKEY_CURRENT_USER\\Other]\n" + kSection + "\"X\"=\"1\"\n"),
         "/first"},
        {"removed value", Regedit("\"Path\"=\"/gone\"\n\"Path\"=-\n"), ""},
        {"missing value", Regedit("\"Other\"=\"/x\"\n"), ""},
        {"key in other case",
         "REGEDIT4\n[hkey_current_user\\SOFTWARE\\kuranobe\\SUSIE\\plug-IN]\n\"Path\"=\"/folded\"\n", "/folded"},
        {"value of a subkey stays there", Regedit("[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in\\Sub]\n"
                                                  "\"Path\"=\"/sub\"\n"),
         ""},
        {"value of another root", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Kuranobe\\Susie\\Plug-in]\n"
                                  "\"Path\"=\"/machine\"\n" + kSection,
         ""},
        {"dword", Regedit("\"Path\"=dword:00000001\n"), std::nullopt},
        {"binary", Regedit("\"Path\"=hex:2f,00\n"), std::nullopt},
        {"multi-string", Regedit("\"Path\"=hex(7):2f,00,00\n"), std::nullopt},
        {"none", Regedit("\"Path\"=hex(0):\n"), std::nullopt},
        {"qword", Regedit("\"Path\"=hex(b):01,00,00,00,00,00,00,00\n"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.file);
        // A new object for each row, so no open key is carried over from the row before.
        TRegistry registry;
        // Every row's file has kKey's section, so even the rows without a "Path" value must open
        // it. A failure here ends the test and the remaining rows do not run.
        ASSERT_TRUE(registry.OpenKey(kKey, false));
        if (c.path) {
            EXPECT_EQ(registry.ReadString("Path"), *c.path);
        } else {
            try {
                registry.ReadString("Path");
                // Reached when ReadString returns normally. It records a failure without throwing,
                // so the handler below does not see it.
                ADD_FAILURE() << "no ERegistryException";
            } catch (const ERegistryException &e) {
                EXPECT_EQ(e.Message(), "Invalid data type for 'Path'");
            }
        }
    }
}

// Most rows put the good value before the broken line. As a later value wins, reading "/kept"
// proves that the broken line neither replaced nor removed it. Rows with the broken line first
// prove that reading goes on after it.
TEST_F(RegistryTest, BrokenLinesAreSkipped)
{
    // The bad dword has nine digits, one more than 32 bits can hold. After a key line without its
    // closing bracket no key is current, so "/lost" belongs to none and the earlier "/kept" stays.
    const ReadCase cases[] = {
        {"garbage between values", Regedit("\"A\"=\"1\"\nthis is no value\n\"Path\"=\"/kept\"\n"), "/kept"},
        {"no data", Regedit("\"Path\"=\"/kept\"\n\"Path\"=\n"), "/kept"},
        {"unterminated text", Regedit("\"Path\"=\"/kept\"\n\"Path\"=\"/open\n"), "/kept"},
        {"text after the string", Regedit("\"Path\"=\"/kept\"\n\"Path\"=\"/x\" junk\n"), "/kept"},
        {"unterminated name", Regedit("\"Path=\"/x\"\n\"Path\"=\"/kept\"\n"), "/kept"},
        {"no =", Regedit("\"Path\" \"/x\"\n\"Path\"=\"/kept\"\n"), "/kept"},
        {"bad hex byte", Regedit("\"Path\"=\"/kept\"\n\"Path\"=hex(2):2f,zz,00\n"), "/kept"},
        {"hex byte too long", Regedit("\"Path\"=\"/kept\"\n\"Path\"=hex(2):2f0,00\n"), "/kept"},
        {"empty hex byte", Regedit("\"Path\"=\"/kept\"\n\"Path\"=hex(2):2f,,00\n"), "/kept"},
        {"bad hex type", Regedit("\"Path\"=\"/kept\"\n\"Path\"=hex(zz):00\n\"Path\"=hex(2:00\n"), "/kept"},
        {"bad dword", Regedit("\"Path\"=\"/kept\"\n\"Path\"=dword:123456789\n\"Path\"=dword:xyz\n"), "/kept"},
        {"unknown type word", Regedit("\"Path\"=\"/kept\"\n\"Path\"=qword:1\n"), "/kept"},
        {"continuation at the end", Regedit("\"Path\"=\"/kept\"\n\"Path\"=hex(2):2f,\\\n"), "/kept"},
        {"comments", Regedit("; a comment\n\"Path\"=\"/kept\"\n;\"Path\"=\"/commented\"\n"), "/kept"},
        {"binary noise", Regedit(std::string("\x01\x02\xFF\"\0\n", 6) + "\"Path\"=\"/kept\"\n"), "/kept"},
        {"values before any key", "REGEDIT4\n\"Path\"=\"/nowhere\"\n" + kSection, ""},
        {"broken key line ends the key", Regedit("\"Path\"=\"/kept\"\n[HKEY_CURRENT_USER\\Other\n\"Path\"=\"/lost\"\n"),
         "/kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.file);
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kKey, false));
        // Every row here has a path, so the optional is read without a check.
        EXPECT_EQ(registry.ReadString("Path"), *c.path);
    }
}

// A key opens when the file has a section for it or for a key below it. Names are compared whole,
// so "Plug-ins" does not stand for "Plug-in", nor a longer root name for the root.
TEST_F(RegistryTest, WhichKeysOpen)
{
    struct Case {
        const char *what;
        std::string file;
        bool opens;
    };
    // A section with a minus removes the key and what lies below it, and a later section brings
    // the key back. Without REGEDIT4 as the first line that is not blank, no key opens at all.
    const Case cases[] = {
        {"the key", Regedit(""), true},
        {"a parent of a key", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in\\Deeper]\n", true},
        {"a sibling only", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-ins]\n", false},
        {"an ancestor only", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie]\n", false},
        {"another root", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Kuranobe\\Susie\\Plug-in]\n", false},
        {"a root of a longer name", "REGEDIT4\n[HKEY_CURRENT_USERX\\Software\\Kuranobe\\Susie\\Plug-in]\n", false},
        {"removed", Regedit("\"Path\"=\"/x\"\n[-HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n"), false},
        {"parent removed", Regedit("[-HKEY_CURRENT_USER\\Software\\Kuranobe]\n"), false},
        {"removed, then back", Regedit("[-HKEY_CURRENT_USER\\Software\\Kuranobe]\n" + kSection), true},
        {"no header", kSection + "\"Path\"=\"/x\"\n", false},
        {"another header", "REGEDIT5\n" + kSection, false},
        {"Windows 5 header", "Windows Registry Editor Version 5.00\n" + kSection, false},
        {"empty file", "", false},
        {"header only", "REGEDIT4\n", false},
        {"blank lines first", "\n\n  \nREGEDIT4\n" + kSection, true},
        {"unclosed key line", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.file);
        TRegistry registry;
        EXPECT_EQ(registry.OpenKey(kKey, false), c.opens);
        // A key that did not open has no values.
        if (!c.opens) {
            EXPECT_EQ(registry.ReadString("Path"), "");
        }
    }
}

TEST_F(RegistryTest, AMissingOrUnreadableFileOpensNoKey)
{
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(kKey, false));
    // Passing true makes no difference: a key that is not there is not created.
    EXPECT_FALSE(registry.OpenKey(kKey, true));
    // Without a file even the root does not open; with one it does, as the key path test shows.
    EXPECT_FALSE(registry.OpenKey("\\", false));
    // A folder exists under this path but cannot be read as a file, which counts the same as a
    // missing one.
    SetEnvironmentVariable("LUMORA_HKCU", dir.Path());
    EXPECT_FALSE(registry.OpenKey(kKey, false));
}

TEST_F(RegistryTest, AFileBeyondSixteenMegabytesIsNotRead)
{
    const std::string head = Regedit("\"Path\"=\"/big\"\n");
    // Fills the file to exactly 16777216 bytes: the head, one semicolon and the rest in x. The
    // semicolon makes the filling a comment, so the values stay as they were.
    std::string text = head + ";" + std::string((16u << 20) - head.size() - 1, 'x');
    Use(text);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    EXPECT_EQ(registry.ReadString("Path"), "/big");
    // One byte over the limit. The key that opened a moment ago is now refused, so the whole file
    // is dropped rather than cut short.
    Use(text + "x");
    EXPECT_FALSE(registry.OpenKey(kKey, false));
}

TEST_F(RegistryTest, KeyPathsFromTheRootAndFromTheOpenKey)
{
    Use(Regedit("\"Path\"=\"/plug\"\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in\\Sub]\n\"Path\"=\"/sub\"\n"
                "[HKEY_CURRENT_USER]\n@=\"root default\"\n"));
    TRegistry registry;
    EXPECT_EQ(registry.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    EXPECT_EQ(registry.CurrentPath(), "Software\\Kuranobe\\Susie\\Plug-in");
    // No leading backslash, so the path goes on from the open key.
    ASSERT_TRUE(registry.OpenKey("Sub", false));
    EXPECT_EQ(registry.ReadString("path"), "/sub");
    // Starts from the root although Sub is open; the trailing backslash is ignored.
    ASSERT_TRUE(registry.OpenKey(kKey + "\\", false));
    EXPECT_EQ(registry.ReadString("Path"), "/plug");
    EXPECT_FALSE(registry.OpenKey("Missing", true));
    // The failed open also left the former key. Had it stayed open, this would read "/plug".
    EXPECT_EQ(registry.ReadString("Path"), "");
    ASSERT_TRUE(registry.OpenKey("\\", false));
    // The empty name reads the key's default value, written as @ in the file.
    EXPECT_EQ(registry.ReadString(""), "root default");
    registry.CloseKey();
    EXPECT_EQ(registry.ReadString(""), "");

    // Under a different root the same path finds nothing, as the file holds it for the current
    // user.
    registry.SetRootKey(0x80000002u);
    EXPECT_FALSE(registry.OpenKey(kKey, false));
}

TEST(RegistryFile, FollowsTheEnvironment)
{
    // These variables are shared with the other tests, so they are put back at the end. The checks
    // between are EXPECT, not ASSERT, so a failure still gets there.
    const std::string saved[] = {GetEnvironmentVariable("LUMORA_HKCU"), GetEnvironmentVariable("XDG_CONFIG_HOME"),
                                 GetEnvironmentVariable("HOME")};
    SetEnvironmentVariable("HOME", "/home/hanako");
    SetEnvironmentVariable("LUMORA_HKCU", "");
    SetEnvironmentVariable("XDG_CONFIG_HOME", "");
    EXPECT_EQ(CurrentUserRegistryFile(), "/home/hanako/.config/lumora/HKCU.reg");
    // The slash at the end is not doubled in the result.
    SetEnvironmentVariable("XDG_CONFIG_HOME", "/etc/xdg-user/");
    EXPECT_EQ(CurrentUserRegistryFile(), "/etc/xdg-user/lumora/HKCU.reg");
    // A relative folder is passed over, and the path falls back to HOME.
    SetEnvironmentVariable("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(CurrentUserRegistryFile(), "/home/hanako/.config/lumora/HKCU.reg");
    // Wins over both others and is taken as the file itself, with nothing appended.
    SetEnvironmentVariable("LUMORA_HKCU", "/tmp/test.reg");
    EXPECT_EQ(CurrentUserRegistryFile(), "/tmp/test.reg");
    SetEnvironmentVariable("LUMORA_HKCU", saved[0]);
    SetEnvironmentVariable("XDG_CONFIG_HOME", saved[1]);
    SetEnvironmentVariable("HOME", saved[2]);
}

TEST(RegistryFile, DwordAndBinaryBytesAreKeptAsStored)
{
    TRegistryValues values;
    // Blanks around a hex byte and a single digit are accepted: "ff, 00 ,7" gives ff 00 07.
    ASSERT_TRUE(ReadRegistryKey("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"D\"=dword:0a0b0c0d\n\"B\"=hex:ff, 00 ,7\n",
                                "\\K", values));
    // Checked first because operator[] below would add an empty entry for a missing name.
    ASSERT_EQ(values.count("D"), 1u);
    EXPECT_EQ(values["D"].Type, static_cast<uint32_t>(REG_DWORD));
    // Stored with the lowest byte first, so 0a0b0c0d becomes 0d 0c 0b 0a.
    EXPECT_EQ(values["D"].Data, std::string("\x0d\x0c\x0b\x0a", 4));
    EXPECT_EQ(values["B"].Type, static_cast<uint32_t>(REG_BINARY));
    EXPECT_EQ(values["B"].Data, std::string("\xff\x00\x07", 3));
}

} // namespace
