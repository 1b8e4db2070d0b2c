// A block's pages made ahead of its writer, and nothing made once it is told to stop.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/kernel/SharedMemory.h"

namespace {

// How many of the block's pages are in memory.
size_t ResidentPages(const TSharedMemory &Block)
{
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // mincore fills one byte per page, so the size is rounded up to cover a last partial page.
    std::vector<unsigned char> resident((Block.Size() + page - 1) / page);
    if (::mincore(Block.Data(), Block.Size(), resident.data()) != 0)
        return 0;
    size_t count = 0;
    // Only the lowest bit says whether the page is resident; the others are reserved.
    for (unsigned char r : resident)
        count += r & 1;
    return count;
}

TEST(SharedMemory, MakesEveryPageOfABlockAndLeavesItZero)
{
    // The odd 1000 bytes need a page of their own: with 4096-byte pages that makes 1280 + 1 =
    // 1281.
    constexpr size_t size = (size_t{5} << 20) + 1000;
    TSharedMemory block = TSharedMemory::Create(size);
    ASSERT_TRUE(block);
    EXPECT_EQ(ResidentPages(block), 0u);
    const std::atomic<bool> stop{false};
    block.MakePages(stop);
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(ResidentPages(block), (size + page - 1) / page);
    const auto *bytes = static_cast<const uint8_t *>(block.Data());
    // A step just under 4096 reaches every page of that size, each time at a different offset.
    for (size_t i = 0; i < size; i += 4093)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(SharedMemory, MakesNoPageOnceStopped)
{
    TSharedMemory block = TSharedMemory::Create(size_t{4} << 20);
    ASSERT_TRUE(block);
    // The flag is set before the call, so not even the first page may be made.
    const std::atomic<bool> stop{true};
    block.MakePages(stop);
    EXPECT_EQ(ResidentPages(block), 0u);
}

} // namespace
