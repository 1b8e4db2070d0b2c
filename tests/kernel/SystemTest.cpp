/*
 * Checks the program path, the system folder calls, environment variables and the local memory
 * owner. Expected values depend on OnWindows() where the platforms differ. The last test compares
 * the number of live local blocks after each step, which shows a double or missing free that the
 * handle's value alone would hide.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/LocalMemory.h"
#include "platform/kernel/SystemFolders.h"
#include "platform/rtl/FileNames.h"
#include "tests/common/LocalBlocks.h"
#include "tests/common/TestSystem.h"

namespace {

TEST(SystemFolders, ProgramPathIsTheRunningBinary)
{
    const std::string path = ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(IsAbsolutePath(path)) << path;
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(ExtractFileName(path), OnWindows() ? "test_kernel.exe" : "test_kernel");
}

TEST(SystemFolders, CopiesLikeTheWindowsCalls)
{
    struct Case {
        uint32_t (*call)(char *, uint32_t);
        std::string folder;
    };
    // Windows names its own folders; tests/windows checks which they are.
    const Case cases[] = {{GetSystemDirectoryA, OnWindows() ? SystemDirectory() : "/usr/lib"},
                          {GetWindowsDirectoryA, OnWindows() ? WindowsDirectory() : "/usr"}};
    for (const auto &c : cases) {
        const auto length = static_cast<uint32_t>(c.folder.size());
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        // On success the return value leaves out the NUL, on failure it includes it: "/usr" gives
        // 4 with room enough, but a buffer of 4 gives 5 and stays untouched.
        EXPECT_EQ(c.call(buffer, 255), length);
        EXPECT_EQ(std::string(buffer), c.folder);
        // Too small, even by the NUL alone: the size needed, nothing written.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c.call(buffer, length), length + 1);
        EXPECT_EQ(buffer[0], 'x');
        EXPECT_EQ(c.call(nullptr, 0), length + 1);
    }
}

TEST(Environment, SetsReadsAndRemoves)
{
    EXPECT_TRUE(SetEnvironmentVariable("LUMORA_TEST_VARIABLE", "値 with spaces"));
    EXPECT_EQ(GetEnvironmentVariable("LUMORA_TEST_VARIABLE"), "値 with spaces");
    EXPECT_TRUE(SetEnvironmentVariable("LUMORA_TEST_VARIABLE", ""));
    EXPECT_EQ(GetEnvironmentVariable("LUMORA_TEST_VARIABLE"), "");
    // An empty name and a name with "=" are refused, since "=" separates name from value in the
    // environment.
    EXPECT_FALSE(SetEnvironmentVariable("", "x"));
    EXPECT_FALSE(SetEnvironmentVariable("A=B", "x"));
}

TEST(LocalHandle, FreesWhatItOwnsOnce)
{
    const std::optional<size_t> live = LiveLocalBlocks();
    if (!live)
        GTEST_SKIP() << "no count of live local-memory blocks on this system";
    // Other code may already hold blocks, so only the difference counts.
    const size_t before = *live;
    {
        TLocalHandle a(LocalAlloc(LMEM_MOVEABLE, 16));
        TLocalHandle b(LocalAlloc(LMEM_FIXED, 16));
        EXPECT_EQ(*LiveLocalBlocks(), before + 2);
        // a frees its first block as it takes over the one from b.
        a = std::move(b);
        EXPECT_EQ(*LiveLocalBlocks(), before + 1);
        EXPECT_EQ(b.Get(), nullptr);
        // One block is freed and one taken on, so the count stays.
        a.Reset(LocalAlloc(LMEM_FIXED, 1));
        EXPECT_EQ(*LiveLocalBlocks(), before + 1);
        HLOCAL kept = a.Release();
        EXPECT_EQ(*LiveLocalBlocks(), before + 1);
        // Stored through c.Address(), as a call with an out parameter would do, the released block
        // belongs to c and is freed at the end of the scope.
        TLocalHandle c;
        *c.Address() = kept;
    }
    EXPECT_EQ(*LiveLocalBlocks(), before);
}

} // namespace
