/*
 * Checks handle-based local memory: allocation, locking, size, freeing and the live block count.
 * Tests take the live count first and compare against it afterwards, so blocks held elsewhere do
 * not disturb them. Fixed blocks serve as their own address, while moveable ones must be locked to
 * reach their data. Handles that were never given out, or were already freed, must be refused
 * without changing the count.
 */
#include <gtest/gtest.h>

#include <spi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Makes a handle the allocator did not give out. The sum goes through an integer because a void
// pointer takes no arithmetic.
HLOCAL Offset(HLOCAL H, intptr_t Bytes)
{
    return reinterpret_cast<HLOCAL>(reinterpret_cast<intptr_t>(H) + Bytes);
}

TEST(LocalMemory, FixedBlocksAreTheirOwnAddress)
{
    const size_t before = LocalLiveCount();
    HLOCAL h = LocalAlloc(LMEM_FIXED, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LocalLock(h), h);
    EXPECT_EQ(LocalSize(h), 100u);
    // Fixed blocks keep no lock count.
    EXPECT_EQ(LocalUnlock(h), 0);
    // Writing the full size lets a memory checker notice a block that is shorter than LocalSize
    // says.
    std::memset(h, 0xAB, 100);
    EXPECT_EQ(LocalLiveCount(), before + 1);
    EXPECT_EQ(LocalFree(h), nullptr);
    EXPECT_EQ(LocalLiveCount(), before);
}

TEST(LocalMemory, FlagsAndZeroFill)
{
    struct Case {
        uint32_t flags;
        bool allocates, moveable;
    };
    // Known flags that have no effect here are accepted, while a bit outside the known set makes
    // the allocation fail.
    const Case cases[] = {
        {LMEM_FIXED, true, false},
        {LMEM_MOVEABLE, true, true},
        {LPTR, true, false},
        {LHND, true, true},
        {LMEM_MOVEABLE | LMEM_NOCOMPACT | LMEM_NODISCARD, true, true},
        {LMEM_FIXED | LMEM_DISCARDABLE, true, false},
        {0x0080u, false, false},
        {0x4000u, false, false},
        {0xFFFFFFFFu, false, false},
    };
    const size_t before = LocalLiveCount();
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.flags);
        HLOCAL h = LocalAlloc(c.flags, 4096);
        if (!c.allocates) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        auto *p = static_cast<unsigned char *>(LocalLock(h));
        ASSERT_NE(p, nullptr);
        // A fixed block locks to its own handle; a moveable one locks to a different address.
        EXPECT_EQ(p != h, c.moveable);
        // Content is compared just for zero-filled blocks, as the others promise none.
        if (c.flags & LMEM_ZEROINIT) {
            std::vector<unsigned char> zero(4096, 0);
            EXPECT_EQ(std::memcmp(p, zero.data(), 4096), 0);
        }
        LocalUnlock(h);
        EXPECT_EQ(LocalFree(h), nullptr);
    }
    EXPECT_EQ(LocalLiveCount(), before);
}

TEST(LocalMemory, MoveableBlocksCountTheirLocks)
{
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE, 8);
    ASSERT_NE(h, nullptr);
    void *first = LocalLock(h);
    void *second = LocalLock(h);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, h);
    // Two locks are held: the first unlock leaves one and returns nonzero, the second returns 0. A
    // third also returns 0 and must not push the count below zero, so the next lock still gives
    // the same address.
    EXPECT_NE(LocalUnlock(h), 0);
    EXPECT_EQ(LocalUnlock(h), 0);
    EXPECT_EQ(LocalUnlock(h), 0);
    EXPECT_EQ(LocalLock(h), first);
    EXPECT_EQ(LocalSize(h), 8u);
    EXPECT_EQ(LocalFree(h), nullptr);
}

// A size of 0 is the same answer a foreign handle gets, so the non-null handle and the accepted
// free are what prove that the block exists.
TEST(LocalMemory, ZeroBytesIsStillABlock)
{
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LocalSize(h), 0u);
    EXPECT_EQ(LocalFree(h), nullptr);
}

TEST(LocalMemory, ForeignHandlesAreRefusedNotFreed)
{
    const size_t before = LocalLiveCount();
    HLOCAL fixed = LocalAlloc(LMEM_FIXED, 32);
    HLOCAL moveable = LocalAlloc(LMEM_MOVEABLE, 32);
    void *moveableData = LocalLock(moveable);
    int onStack = 0;
    void *fromMalloc = std::malloc(32);
    HLOCAL freed = LocalAlloc(LMEM_FIXED, 32);
    LocalFree(freed);

    // Covers stack and heap addresses, places inside real blocks, and the data address of a
    // moveable block, which is not its handle.
    const HLOCAL foreign[] = {
        &onStack, fromMalloc, Offset(fixed, 1), Offset(fixed, 16), Offset(moveable, 1), moveableData,
        reinterpret_cast<HLOCAL>(1),
    };
    for (HLOCAL h : foreign) {
        SCOPED_TRACE(h);
        EXPECT_EQ(LocalSize(h), 0u);
        EXPECT_EQ(LocalLock(h), nullptr);
        EXPECT_EQ(LocalUnlock(h), 0);
        // A refused free hands the handle back, whereas a successful one returns null.
        EXPECT_EQ(LocalFree(h), h);
    }
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    EXPECT_EQ(LocalSize(nullptr), 0u);
    EXPECT_EQ(LocalLock(nullptr), nullptr);
    // The fixed and the moveable block are still live.
    EXPECT_EQ(LocalLiveCount(), before + 2);

    // The real handles are untouched by all of that.
    EXPECT_EQ(LocalSize(fixed), 32u);
    EXPECT_EQ(LocalLock(moveable), moveableData);
    EXPECT_EQ(LocalFree(fixed), nullptr);
    EXPECT_EQ(LocalFree(moveable), nullptr);
    // A second free of the same handle is refused.
    EXPECT_EQ(LocalFree(fixed), fixed);
    EXPECT_EQ(LocalFree(moveable), moveable);
    EXPECT_EQ(LocalLiveCount(), before);
    std::free(fromMalloc);
}

TEST(LocalMemory, ManyHandlesAndLongChurnStayExact)
{
    const size_t before = LocalLiveCount();
    // The fixed seed repeats the same sequence of steps in each run.
    std::mt19937 random(3);
    struct Live {
        HLOCAL handle;
        size_t size;
    };
    std::vector<Live> live;
    for (int step = 0; step < 200000; ++step) {
        // Below 8 blocks it allocates, at 5000 it frees, and in between it allocates two times out
        // of three, so the set tends to grow.
        const bool allocate = live.size() < 8 || (live.size() < 5000 && random() % 3 != 0);
        if (allocate) {
            const size_t size = random() % 64;
            HLOCAL h = LocalAlloc(random() % 2 ? LMEM_MOVEABLE : LMEM_FIXED, size);
            ASSERT_NE(h, nullptr);
            live.push_back({h, size});
        } else {
            const size_t i = random() % live.size();
            ASSERT_EQ(LocalFree(live[i].handle), nullptr);
            // The second free follows at once, before another allocation could be given the same
            // address.
            ASSERT_EQ(LocalFree(live[i].handle), live[i].handle);
            // The last entry fills the gap, which keeps removal cheap; the order of the list does
            // not matter.
            live[i] = live.back();
            live.pop_back();
        }
    }
    EXPECT_EQ(LocalLiveCount(), before + live.size());
    for (const Live &l : live)
        ASSERT_EQ(LocalSize(l.handle), l.size);
    for (const Live &l : live)
        ASSERT_EQ(LocalFree(l.handle), nullptr);
    EXPECT_EQ(LocalLiveCount(), before);
}

} // namespace
