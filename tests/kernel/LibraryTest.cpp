/*
 * Checks loading shared libraries, looking up their exports and the TLibrary owner.
 * LoadedLibraryCount covers more than one test's loads, so the tests that use it note it first and
 * judge only the change. A successful load adds one and a successful FreeLibrary takes one off,
 * even when two loads return the same handle. Two tests also change the current folder to see how
 * relative names are resolved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "platform/rtl/FileNames.h"
#include "tests/common/CurrentDirGuard.h"
#include "tests/common/TempFolder.h"

namespace {

const std::string kFixture = LUMORA_FIXTURE_LIBRARY;

using TAnswer = int32_t (*)();

TEST(Library, LoadsByPathAndFindsExportsByExactName)
{
    const int before = LoadedLibraryCount();
    {
        TLibrary library(LoadLibrary(kFixture));
        ASSERT_TRUE(library);
        EXPECT_EQ(LoadedLibraryCount(), before + 1);
        auto answer = reinterpret_cast<TAnswer>(GetProcAddress(library.Handle(), "FixtureAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        // The lookup is exact in case, length and spacing. LocalAlloc and malloc live in libraries
        // the fixture depends on; a plain dlsym would search those as well, but only the fixture's
        // own exports may be found.
        const char *absent[] = {"fixtureanswer", "FixtureAnswer ", "Fixture", "", "LocalAlloc", "malloc"};
        for (const char *name : absent)
            EXPECT_EQ(GetProcAddress(library.Handle(), name), nullptr) << "'" << name << "'";
        EXPECT_EQ(GetProcAddress(library.Handle(), nullptr), nullptr);
    }
    EXPECT_EQ(LoadedLibraryCount(), before);
}

TEST(Library, LoadsAndFreesBalance)
{
    const int before = LoadedLibraryCount();
    HMODULE first = LoadLibrary(kFixture);
    HMODULE second = LoadLibrary(kFixture);
    ASSERT_NE(first, nullptr);
    // Both loads share one handle, yet each needs its own FreeLibrary: the exports stay reachable
    // after the first, and the handle is refused after the second.
    EXPECT_EQ(first, second);
    EXPECT_EQ(LoadedLibraryCount(), before + 2);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(LoadedLibraryCount(), before + 1);
    EXPECT_NE(GetProcAddress(second, "FixtureAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(LoadedLibraryCount(), before);
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(LoadedLibraryCount(), before);
}

TEST(Library, HandlesItDidNotMakeAreRefused)
{
    int local = 0;
    const int before = LoadedLibraryCount();
    EXPECT_FALSE(FreeLibrary(nullptr));
    // A pointer that no load returned must be refused, not followed.
    EXPECT_FALSE(FreeLibrary(&local));
    EXPECT_EQ(GetProcAddress(&local, "FixtureAnswer"), nullptr);
    EXPECT_EQ(GetModuleFileName(&local), "");
    EXPECT_EQ(GetModuleFileName(nullptr), "");
    EXPECT_EQ(LoadedLibraryCount(), before);
}

TEST(Library, WhatIsNotALibraryFailsToLoad)
{
    TTempFolder dir;
    // The third file starts like an ELF library but has only zeros after its seven identifying
    // bytes. The last entries are a missing file, the folder itself with and without a slash, and
    // an empty name.
    const std::string files[] = {
        dir.Write("text.spi", "not a library at all"),
        dir.Write("empty.spi", ""),
        dir.Write("elf.spi", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(200, '\0')),
        dir / "missing.spi",
        dir.Path(),
        dir.Path() + "/",
        "",
    };
    const int before = LoadedLibraryCount();
    for (const auto &file : files)
        EXPECT_EQ(LoadLibrary(file), nullptr) << file;
    EXPECT_EQ(LoadedLibraryCount(), before);
}

TEST(Library, ABareNameNeverSearchesTheLibraryPath)
{
    TTempFolder dir;
    TCurrentDirGuard guard;
    SetCurrentDir(dir.Path());
    // Already in the process and on the library path, but not in this folder.
    EXPECT_EQ(LoadLibrary("libc.so.6"), nullptr);
    EXPECT_EQ(LoadLibrary("libm.so.6"), nullptr);

    std::filesystem::copy_file(kFixture, dir / "local.spi");
    TLibrary library(LoadLibrary("local.spi"));
    ASSERT_TRUE(library);
    EXPECT_EQ(GetModuleFileName(library.Handle()), IncludeTrailingPathDelimiter(dir.Path()) + "local.spi");
}

TEST(Library, ReportsTheAbsolutePathWhereverTheCurrentFolderGoes)
{
    TTempFolder dir;
    TCurrentDirGuard guard;
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::copy_file(kFixture, dir / "plugin.spi");
    SetCurrentDir(dir.Path());
    const std::string expected = IncludeTrailingPathDelimiter(GetCurrentDir()) + "plugin.spi";
    TLibrary library(LoadLibrary("./sub/../plugin.spi"));
    ASSERT_TRUE(library);
    // Leaving the folder shows that the path was settled at load time and is not worked out from
    // the current folder on each query.
    SetCurrentDir("/");
    EXPECT_EQ(GetModuleFileName(library.Handle()), expected);
    EXPECT_EQ(ExtractFileName(GetModuleFileName(library.Handle())), "plugin.spi");
}

TEST(Library, OwnerMovesAndFreesOnce)
{
    const int before = LoadedLibraryCount();
    {
        TLibrary a(LoadLibrary(kFixture));
        TLibrary b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        TLibrary c;
        c = std::move(b);
        EXPECT_EQ(LoadedLibraryCount(), before + 1);
        // The new load comes before the old one is released: the count goes from before + 1 to
        // before + 2 and back.
        c = TLibrary(LoadLibrary(kFixture));
        EXPECT_EQ(LoadedLibraryCount(), before + 1);
        // After Release the owner frees nothing, so the raw handle must be freed by hand.
        HMODULE raw = c.Release();
        EXPECT_FALSE(c);
        EXPECT_TRUE(FreeLibrary(raw));
    }
    EXPECT_EQ(LoadedLibraryCount(), before);
}

} // namespace
