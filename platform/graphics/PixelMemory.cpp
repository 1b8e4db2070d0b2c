/*
 * Hands out zero-filled blocks, from calloc or, at MapThreshold (4 MiB) and above, from mmap, and
 * records in the deleter which call must give each one back.
 */
#include "platform/graphics/PixelMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/Exception.h"

namespace {

constexpr size_t MapThreshold = size_t{4} << 20;

}  // namespace

void TPixelMemoryDeleter::ReleaseNow(uint8_t *P) const
{
    // Tested first: an adopted block has Mapped false and would otherwise reach free.
    if (Release != nullptr)
        Release(Owner);
    else if (Mapped)
        ::munmap(P, Size);
    else
        std::free(P);
}

TPixelMemory AllocatePixelMemory(size_t Size)
{
    // calloc may return null for size 0, which would pass for a failure below.
    Size = std::max<size_t>(Size, 1);
    if (Size >= MapThreshold) {
        void *p = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw EOutOfMemory("Out of memory");
        // Only advice: without huge pages the block works all the same.
        ::madvise(p, Size, MADV_HUGEPAGE);
        return TPixelMemory(static_cast<uint8_t *>(p), TPixelMemoryDeleter{Size, true, nullptr, nullptr});
    }
    auto *p = static_cast<uint8_t *>(std::calloc(Size, 1));
    if (p == nullptr)
        throw EOutOfMemory("Out of memory");
    return TPixelMemory(p, TPixelMemoryDeleter{Size, false, nullptr, nullptr});
}
