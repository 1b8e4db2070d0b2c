/*
 * Runs the platform layer against the real Windows system: paths, files, searches, environment,
 * folders, registry, libraries and plug-in text. Names go in and come back as UTF-8, and the
 * Japanese ones show that they survive the way through the system calls. Tests that need files
 * work in a Folder of their own, while the registry test writes below the current user's key and
 * clears it before and after. The last test depends on the process running with ANSI code page
 * 932.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/win32/RegistryWriter.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/FindFile.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/PluginText.h"
#include "platform/kernel/SystemFolders.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"

namespace {

// A fresh folder under the build tree for each test.
class Folder {
public:
    explicit Folder(const std::string &Name)
        : path_(IncludeTrailingPathDelimiter(ExpandFileName("windows-test-" + Name)))
    {
        // Removes what an interrupted run may have left behind; mkdir fails on a folder that
        // exists.
        Clear();
        EXPECT_EQ(std::system(("mkdir \"" + path_ + "\"").c_str()), 0);
    }
    // Windows does not delete a file held open without delete sharing. Streams into the folder
    // must therefore be declared after it, so that they are destroyed first.
    ~Folder() { Clear(); }
    const std::string &Path() const { return path_; }
    void Write(const std::string &Name, const std::string &Bytes) const
    {
        // The stream closes when Write returns, so a test can open the file exclusively right
        // afterwards.
        TFileStream file(path_ + Name, fmCreate);
        file.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }

private:
    void Clear() const { std::system(("rmdir /s /q \"" + path_ + "\" 2>nul").c_str()); }
    std::string path_;
};

TEST(WindowsPaths, SplitAtEitherSeparatorAndTheDrive)
{
    // A colon ends the path part just as a separator does, and an extension is looked for after
    // the last of them: the dots in "C:\dir.d\noext" and "a.b:c" therefore give none. Of several
    // dots the last one counts, so "a.tar.gz" has the extension ".gz".
    struct {
        const char *Name, *Path, *File, *Ext;
    } const cases[] = {
        {"C:\\写真\\猫.JPG", "C:\\写真\\", "猫.JPG", ".JPG"},
        {"C:/pics/a.tar.gz", "C:/pics/", "a.tar.gz", ".gz"},
        {"C:pic.png", "C:", "pic.png", ".png"},
        {"\\\\server\\share\\x.spi", "\\\\server\\share\\", "x.spi", ".spi"},
        {"C:\\dir.d\\noext", "C:\\dir.d\\", "noext", ""},
        {"a.b:c", "a.b:", "c", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ExtractFilePath(c.Name), c.Path);
        EXPECT_EQ(ExtractFileName(c.Name), c.File);
        EXPECT_EQ(ExtractFileExt(c.Name), c.Ext);
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\x"), "C:\\x\\");
    // A forward slash already counts as a delimiter, so no second one is added.
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:/x/"), "C:/x/");
}

TEST(WindowsPaths, AbsoluteAndIdentity)
{
    EXPECT_TRUE(IsAbsolutePath("C:\\x"));
    EXPECT_TRUE(IsAbsolutePath("c:/x"));
    EXPECT_TRUE(IsAbsolutePath("\\\\server\\share"));
    // "C:x" depends on the current folder of drive C and "\x" on the current drive, so neither
    // names one fixed place.
    EXPECT_FALSE(IsAbsolutePath("C:x"));
    EXPECT_FALSE(IsAbsolutePath("\\x"));
    EXPECT_FALSE(IsAbsolutePath("x\\y"));
    EXPECT_TRUE(SameFileName("C:\\Susie\\IFJPEG.SPI", "c:\\susie\\ifjpeg.spi"));
    // The letters differ only in case but are full-width, so folding ASCII alone would not match
    // them.
    EXPECT_TRUE(SameFileName("C:\\写真\\Ａ.spi", "C:\\写真\\ａ.spi"));
    EXPECT_FALSE(SameFileName("C:\\a.spi", "C:\\b.spi"));
}

TEST(WindowsFiles, ExpandResolvesAgainstTheCurrentFolder)
{
    const std::string here = IncludeTrailingPathDelimiter(GetCurrentDir());
    // The test creates none of these folders: the dots are worked out on the text alone. Forward
    // slashes turn into backslashes, and a trailing separator is kept.
    EXPECT_EQ(ExpandFileName("a\\..\\b.spi"), here + "b.spi");
    EXPECT_EQ(ExpandFileName("x/y/"), here + "x\\y\\");
    EXPECT_EQ(ExpandFileName("C:\\a\\.\\b\\..\\c"), "C:\\a\\c");
}

TEST(WindowsFiles, StreamsOpenJapaneseNamesAndHonourShareModes)
{
    const Folder folder("stream");
    const std::string name = folder.Path() + "写真.bmp";
    folder.Write("写真.bmp", "abc");
    EXPECT_TRUE(FileExists(name));
    EXPECT_FALSE(FileExists(folder.Path()));
    EXPECT_TRUE(DirectoryExists(folder.Path()));
    {
        // The block ends the exclusive hold; without it the streams opened further down would be
        // refused.
        TFileStream file(name, fmOpenRead | fmShareExclusive);
        EXPECT_EQ(file.Size(), 3);
        try {
            TFileStream second(name, fmOpenRead | fmShareDenyNone);
            ADD_FAILURE() << "an exclusive holder let a second stream in";
        } catch (const EFOpenError &e) {
            EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". The file is in use by another process");
        }
    }
    // Two holders that both deny writing get along because both only read.
    TFileStream first(name, fmOpenRead | fmShareDenyWrite);
    TFileStream second(name, fmOpenRead | fmShareDenyWrite);
    char bytes[3] = {};
    second.ReadBuffer(bytes, 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_THROW(TFileStream(folder.Path() + "none.bmp", fmOpenRead), EFOpenError);
    // A folder is refused with the same exception as a missing file.
    EXPECT_THROW(TFileStream(folder.Path(), fmOpenRead), EFOpenError);
}

TEST(WindowsFiles, OpenFileCreatesExclusivelyAndRenameReplaces)
{
    const Folder folder("open");
    const std::string part = folder.Path() + "猫.bmp.part";
    std::FILE *file = OpenFile(part, "wbx");
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    std::fclose(file);
    // The "x" in the mode means create or fail. The file is closed by now, so it is its existence
    // that refuses the second call, not a lock.
    EXPECT_EQ(OpenFile(part, "wbx"), nullptr);
    folder.Write("猫.bmp", "old");
    // The target already exists, so the rename has to replace it; the .part name is gone
    // afterwards.
    EXPECT_TRUE(RenameFile(part, folder.Path() + "猫.bmp"));
    TFileStream replaced(folder.Path() + "猫.bmp", fmOpenRead);
    EXPECT_EQ(replaced.Size(), 3);
    EXPECT_FALSE(FileExists(part));
}

TEST(WindowsFindFile, MatchesLongNamesIgnoringCase)
{
    const Folder folder("find");
    for (const char *name : {"写真.jpg", "B.JPG", "c.jpgx", "d.spi", "e.spix"})
        folder.Write(name, "x");
    std::vector<std::string> names;
    TSearchRec found;
    // 0 means found. FindClose belongs to a search that succeeded, so it stays inside the branch.
    if (FindFirst(folder.Path() + "*.jpg", faAnyFile & ~faDirectory, found) == 0) {
        do
            names.push_back(found.Name);
        while (FindNext(found) == 0);
        FindClose(found);
    }
    // The file system promises no order. Sorted by bytes, "B.JPG" comes before the Japanese name,
    // whose UTF-8 bytes are all above ASCII.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.JPG", "写真.jpg"}));
    // The short name of "e.spix" would match "*.spi" in the system's own matching.
    ASSERT_EQ(FindFirst(folder.Path() + "*.spi", faArchive, found), 0);
    EXPECT_EQ(found.Name, "d.spi");
    EXPECT_EQ(found.Size, 1);
    EXPECT_NE(FindNext(found), 0);
    FindClose(found);
    EXPECT_NE(FindFirst(folder.Path() + "none\\*", faAnyFile, found), 0);
}

TEST(WindowsEnvironment, CarriesUnicode)
{
    // The snowman has no form in code page 932, so a detour through ANSI text would lose it.
    ASSERT_TRUE(SetEnvironmentVariable("LUMORA_TEST_値", "写真 ☃"));
    EXPECT_EQ(GetEnvironmentVariable("LUMORA_TEST_値"), "写真 ☃");
    ASSERT_TRUE(SetEnvironmentVariable("LUMORA_TEST_値", ""));
    EXPECT_EQ(GetEnvironmentVariable("LUMORA_TEST_値"), "");
}

TEST(WindowsFolders, ComeFromTheSystem)
{
    EXPECT_TRUE(SameFileName(ExtractFileName(SystemDirectory()), "system32")) << SystemDirectory();
    EXPECT_TRUE(DirectoryExists(WindowsDirectory()));
    EXPECT_TRUE(SameFileName(ExtractFileName(ProgramPath()), "test_windows.exe")) << ProgramPath();
    char buffer[4] = {};
    // Given a buffer that is too small, the call returns the size it needs, counting the
    // terminating null, which is one more than the length of the path.
    EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), SystemDirectory().size() + 1);
}

TEST(WindowsRegistry, ReadsTheRealCurrentUser)
{
    const std::wstring key = L"Software\\Kuranobe\\Susie\\Plug-in";
    // This is the real registry of the user running the tests: everything below this key is
    // deleted here and again at the end. The first OpenKey relies on it being gone.
    DeleteUserKey(L"Software\\Kuranobe");
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey("\\Software\\Kuranobe\\Susie\\Plug-in", false));
    // 1, 2 and 4 are the Windows value types REG_SZ, REG_EXPAND_SZ and REG_DWORD.
    ASSERT_TRUE(WriteUserValue(key, L"Path", 1, L"C:\\プラグイン"));
    ASSERT_TRUE(WriteUserValue(key, L"Expanded", 2, L"%SystemRoot%\\spi"));
    ASSERT_TRUE(WriteUserValue(key, L"Number", 4, L""));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Kuranobe\\Susie\\Plug-in", false));
    EXPECT_EQ(registry.ReadString("Path"), "C:\\プラグイン");
    EXPECT_EQ(registry.ReadString("path"), "C:\\プラグイン");
    // The variable comes back unexpanded, so a caller that wants a usable path has to expand it.
    EXPECT_EQ(registry.ReadString("Expanded"), "%SystemRoot%\\spi");
    EXPECT_EQ(registry.ReadString("Missing"), "");
    // A value of another type throws, while a missing one just reads as empty.
    EXPECT_THROW(registry.ReadString("Number"), ERegistryException);
    DeleteUserKey(L"Software\\Kuranobe");
}

TEST(WindowsLibrary, FindsUndecoratedStdcallExports)
{
    const std::string path = ExpandFileName(LUMORA_PLUGIN_FILE);
    // Other libraries may be loaded already, so the test compares with this count and not with 0.
    // The inner block ends the library's life before the count is taken again.
    const int before = LoadedLibraryCount();
    {
        TLibrary library(LoadLibrary(path));
        ASSERT_TRUE(library) << path;
        EXPECT_TRUE(SameFileName(GetModuleFileName(library.Handle()), path));
        for (const char *name : {"GetPluginInfo", "IsSupported", "GetPictureInfo", "GetPicture"})
            EXPECT_NE(GetProcAddress(library.Handle(), name), nullptr) << name;
        EXPECT_EQ(GetProcAddress(library.Handle(), "_GetPluginInfo@12"), nullptr);
        // LocalAlloc is an export of kernel32; the lookup must stay within the plug-in's own
        // exports.
        EXPECT_EQ(GetProcAddress(library.Handle(), "LocalAlloc"), nullptr);
        EXPECT_EQ(LoadedLibraryCount(), before + 1);
    }
    EXPECT_EQ(LoadedLibraryCount(), before);
    const Folder folder("library");
    // "MZ" is how a Windows executable begins, but no header follows, so loading must fail with
    // null and not throw.
    folder.Write("not-a-library.spi", "MZ but nothing else");
    EXPECT_EQ(LoadLibrary(folder.Path() + "not-a-library.spi"), nullptr);
}

TEST(WindowsPluginText, NamesGoInTheAnsiCodePage)
{
    // The byte strings below hold for code page 932 alone, so the test stops here under another
    // one.
    ASSERT_EQ(AnsiCodePage(), 932u) << "run with LANG=ja_JP.UTF-8";
    EXPECT_EQ(PluginFileName("C:\\a\\b.jpg"), std::optional<std::string>("C:\\a\\b.jpg"));
    // Each character takes two bytes here, and the second can fall into the ASCII range: 0x5E is
    // also '^'.
    EXPECT_EQ(PluginFileName("C:\\写真.jpg"), std::optional<std::string>("C:\\\x8E\xCA\x90\x5E.jpg"));
    EXPECT_EQ(PluginTextToUtf8("\x8E\xCA\x90\x5E"), "写真");
    // No form in code page 932 and no file for a short name.
    EXPECT_EQ(PluginFileName("C:\\nowhere\\🐱.jpg"), std::nullopt);
}

} // namespace
