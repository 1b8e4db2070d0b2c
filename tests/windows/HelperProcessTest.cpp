// The Windows seams under the plug-in runner: sections bounded by their real
// size and handed over read-only, the pipe channel with its deadline and its
// handles, and helper programs ended and described.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Channel.h"
#include "platform/kernel/ChildProcess.h"
#include "platform/kernel/SharedMemory.h"

namespace {

using namespace std::chrono_literals;

TDeadline In(std::chrono::milliseconds Time)
{
    // A deadline is a point in time, not a length, so it has to be made anew for each wait.
    return std::chrono::steady_clock::now() + Time;
}

// A block of Size bytes, written, unmapped and sealed; its handle.
int SealedBlock(size_t Size, char Fill)
{
    TSharedMemory block = TSharedMemory::Create(Size);
    // A fatal gtest check returns without a value and so cannot stand in a function that returns
    // one; hence EXPECT here.
    EXPECT_TRUE(block);
    std::memset(block.Data(), Fill, Size);
    block.Unmap();
    // The block goes out of scope on return, so the handle given out must stay valid without it.
    // The receiver has to close it or hand it on.
    return block.SealedHandle();
}

TEST(Sections, OpenMapsWhatWasWrittenAndIsBoundedByTheSectionsSize)
{
    // A section is page-granular: what it can be asked for ends at its last page.
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    struct Case {
        size_t Made;
        size_t Asked;
        bool Maps;
    };
    // With pages of 4096 bytes, 100000 bytes take 25 pages, which is 102400 or 100 * 1024. Asking
    // for one page more must fail, while a block of 1 byte can still be asked for as a whole page.
    for (const Case &c : {Case{64 * 1024, 64 * 1024, true}, Case{100000, 100000, true},
                          Case{100000, 100 * 1024 + page, false}, Case{1, page, true}, Case{1, page + 1, false}}) {
        SCOPED_TRACE(std::to_string(c.Made) + " made, " + std::to_string(c.Asked) + " asked");
        TSharedMemory opened = TSharedMemory::Open(SealedBlock(c.Made, 'x'), c.Asked);
        ASSERT_EQ(static_cast<bool>(opened), c.Maps);
        if (c.Maps) {
            EXPECT_EQ(opened.Size(), c.Asked);
            EXPECT_EQ(static_cast<const char *>(opened.Data())[c.Made - 1], 'x');
        }
    }
}

TEST(Sections, TheSealedHandleCannotMapTheBlockForWriting)
{
    const int handle = SealedBlock(64 * 1024, 'y');
    ASSERT_GE(handle, 0);
    // Windows handles carry 32 significant bits, so one fits an int and widens back to a HANDLE
    // without loss.
    HANDLE section = LongToHandle(handle);
    // A size of 0 asks for the whole section. The read mapping below uses the same arguments, so
    // the access right alone makes this one fail.
    EXPECT_EQ(::MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    void *view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<const char *>(view)[0], 'y');
    ::UnmapViewOfFile(view);
    ::CloseHandle(section);
}

TEST(Sections, AHandleThatIsNoSectionMapsNothing)
{
    // An event is a live handle of the wrong kind, unlike the -1 below, which stands for no
    // handle.
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(TSharedMemory::Open(HandleToLong(event), 16));
    EXPECT_FALSE(TSharedMemory::Open(-1, 16));
}

TEST(Sections, TakenAsLocalMemoryTheBlockIsKernel32sOwn)
{
    TSharedMemory block = TSharedMemory::Open(SealedBlock(70000, 'z'), 70000);
    ASSERT_TRUE(block);
    HLOCAL local = TakeAsLocalMemory(block, LMEM_MOVEABLE);
    ASSERT_NE(local, nullptr);
    // The memory has changed hands: the block is empty now, and freeing is up to LocalFree.
    EXPECT_FALSE(block);
    // The exact length has to survive. Rounded up to pages of 4096 bytes it would be 73728.
    EXPECT_EQ(::LocalSize(local), 70000u);
    const auto *bytes = static_cast<const char *>(::LocalLock(local));
    EXPECT_EQ(bytes[0], 'z');
    EXPECT_EQ(bytes[69999], 'z');
    ::LocalUnlock(local);
    // LocalFree returns null when it succeeds and the handle itself when it fails.
    EXPECT_EQ(::LocalFree(local), nullptr);
}

TEST(Channel, BytesTravelBothWaysInOrder)
{
    TChannel ours, theirs;
    ASSERT_TRUE(TChannel::CreatePair(ours, theirs));
    // Larger than the pipe holds at once: the reader takes it in pieces.
    std::vector<uint8_t> big(1 << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(theirs.Write(std::vector<uint8_t>{1, 2, 3}));
    std::vector<uint8_t> got(3);
    ASSERT_EQ(ours.Read(got, In(5s)), TChannelRead::crDone);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
    std::vector<uint8_t> back(big.size());
    // The write blocks until the other end has made room, so it needs a thread of its own; writing
    // and reading in turn on one thread would hang.
    std::thread writer([&] { EXPECT_TRUE(ours.Write(big)); });
    EXPECT_EQ(theirs.Read(back), TChannelRead::crDone);
    writer.join();
    EXPECT_EQ(back, big);
}

TEST(Channel, AReadEndsAtItsDeadlineAndWhenTheOtherEndCloses)
{
    TChannel ours, theirs;
    ASSERT_TRUE(TChannel::CreatePair(ours, theirs));
    std::vector<uint8_t> got(4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ours.Read(got, In(300ms)), TChannelRead::crTimedOut);
    // The bound lies 50 ms under the deadline, leaving room for coarse timers while still catching
    // a read that gives up at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    // The read that timed out took nothing away.
    ASSERT_TRUE(theirs.Write(std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(ours.Read(got, In(5s)), TChannelRead::crDone);
    EXPECT_EQ(got, (std::vector<uint8_t>{9, 8, 7, 6}));
    // The four bytes were taken by the read before, so the pipe is empty when it closes. The next
    // read reports the close and not a timeout.
    theirs.Close();
    EXPECT_EQ(ours.Read(got, In(5s)), TChannelRead::crClosed);
}

TEST(Channel, AHandleArrivesReadOnlyAfterItsBytes)
{
    TChannel ours, theirs;
    ASSERT_TRUE(TChannel::CreatePair(ours, theirs));
    const int block = SealedBlock(64 * 1024, 'h');
    const int handles[] = {block};
    // The host's end passes handles only to a helper it knows.
    EXPECT_FALSE(ours.Write(std::vector<uint8_t>{1}, handles));
    // This process stands for the helper at the other end.
    ours.SetPeer(static_cast<int>(::GetCurrentProcessId()));
    ASSERT_TRUE(theirs.Write(std::vector<uint8_t>{42}, handles));
    // The sender gives up its own handle before the other end takes one, so the handle that
    // arrives must be a duplicate able to stand alone.
    CloseHandle(block);
    std::vector<uint8_t> got(1);
    ASSERT_EQ(ours.Read(got, In(5s)), TChannelRead::crDone);
    const int taken = ours.TakeHandle(In(5s));
    ASSERT_GE(taken, 0);
    // The missing write access must travel with the duplicate, or passing a handle on would undo
    // the sealing.
    EXPECT_EQ(::MapViewOfFile(LongToHandle(taken), FILE_MAP_WRITE, 0, 0, 0), nullptr);
    TSharedMemory mapped = TSharedMemory::Open(taken, 64 * 1024);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(static_cast<const char *>(mapped.Data())[100], 'h');
    // Nothing follows: no handle comes by the deadline.
    EXPECT_EQ(ours.TakeHandle(In(200ms)), -1);
}

TEST(ChildProcess, TellsHowAHelperEnded)
{
    const std::string cmd = "C:\\windows\\system32\\cmd.exe";
    struct Case {
        const char *Command;
        const char *End;
    };
    // -1073741819 is 0xC0000005 read as a signed 32-bit number. Such a status is told as an
    // exception in hex, a small code such as 3 as a plain exit code.
    for (const Case &c : {Case{"exit 3", "exit code 3"}, Case{"exit -1073741819", "exception 0xC0000005"}}) {
        TChildProcess helper;
        TChildProcess::TOptions options;
        options.Quiet = true;
        ASSERT_TRUE(helper.Start(cmd, {"/c", c.Command}, -1, options));
        EXPECT_EQ(helper.Wait(), c.End);
        EXPECT_FALSE(helper.Running());
    }
}

// Run only as the helper of the next test.
TEST(ChildProcess, DISABLED_NeverEnds)
{
    ::Sleep(INFINITE);
}

std::string ThisProgram()
{
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // One UTF-16 unit becomes at most 3 bytes of UTF-8; a surrogate pair takes 4 bytes for its two
    // units.
    char utf8[MAX_PATH * 3];
    // The length is passed without the terminator, so the output has none either and the string is
    // built from the byte count.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, static_cast<size_t>(bytes));
}

TEST(ChildProcess, AHelperThatDoesNotEndIsKilled)
{
    TChildProcess helper;
    TChildProcess::TOptions options;
    options.Quiet = true;
    // The test program starts itself as the helper. gtest skips DISABLED_ tests unless told
    // otherwise, so both arguments are needed: one allows them, the other picks the single test
    // that sleeps for ever.
    ASSERT_TRUE(helper.Start(ThisProgram(),
                             {"--gtest_also_run_disabled_tests", "--gtest_filter=ChildProcess.DISABLED_NeverEnds"}, -1,
                             options));
    // An empty text means that the helper had not ended within the 200 ms.
    EXPECT_EQ(helper.WaitFor(200), "");
    EXPECT_TRUE(helper.Running());
    helper.Kill();
    EXPECT_FALSE(helper.Running());
    // A helper ended by Kill has no ending of its own to describe, so the text stays empty.
    EXPECT_EQ(helper.Wait(), "");
}

TEST(ChildProcess, AChannelGoesOnlyAsStandardStreams)
{
    TChannel ours, theirs;
    ASSERT_TRUE(TChannel::CreatePair(ours, theirs));
    TChildProcess helper;
    TChildProcess::TOptions handle3;
    // With the default place the channel is refused and nothing starts, which leaves the same
    // helper object free for the next Start.
    EXPECT_FALSE(helper.Start("C:\\windows\\system32\\cmd.exe", {"/c", "exit 0"}, theirs.Handle(), handle3));
    TChildProcess::TOptions standard;
    standard.Place = TChildProcess::TChannelPlace::cpStandard;
    // cmd echoes into its standard output: the channel.
    ASSERT_TRUE(helper.Start("C:\\windows\\system32\\cmd.exe", {"/c", "echo ok"}, theirs.Handle(), standard));
    // The helper holds its own copy of this end; ours is closed so that the channel ends with the
    // helper.
    theirs.Close();
    // Two bytes are enough for "ok"; the line end that echo adds stays unread.
    std::vector<uint8_t> got(2);
    ASSERT_EQ(ours.Read(got, In(10s)), TChannelRead::crDone);
    EXPECT_EQ(std::string(got.begin(), got.end()), "ok");
    EXPECT_EQ(helper.Wait(), "exit code 0");
}

} // namespace
