/*
 * Hands out zeroed pixel blocks from one of two sources and frees each the way it was obtained.
 * AllocatePixelMemory chooses by size and records the choice in the deleter, which ReleaseNow
 * later reads.
 */
#include "platform/graphics/PixelMemory.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/Exception.h"
#include "Win32Api.h"

namespace {

// 4 × 1048576 = 4194304 bytes; a block of exactly this size already goes to VirtualAlloc.
constexpr size_t MapThreshold = size_t{4} << 20;

}  // namespace

void TPixelMemoryDeleter::ReleaseNow(uint8_t *P) const
{
    // A release callback takes precedence and receives the owner rather than the pixel pointer.
    if (Release != nullptr)
        Release(Owner);
    else if (Mapped)
        ::VirtualFree(P, 0, MEM_RELEASE);
    else
        std::free(P);
}

TPixelMemory AllocatePixelMemory(size_t Size)
{
    // A request for zero bytes becomes one, so a successful result is never null.
    Size = std::max<size_t>(Size, 1);
    if (Size >= MapThreshold) {
        // Committed pages come zeroed and go back to the system when freed.
        void *p = ::VirtualAlloc(nullptr, Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (p == nullptr)
            throw EOutOfMemory("Out of memory");
        return TPixelMemory(static_cast<uint8_t *>(p), TPixelMemoryDeleter{Size, true, nullptr, nullptr});
    }
    auto *p = static_cast<uint8_t *>(std::calloc(Size, 1));
    if (p == nullptr)
        throw EOutOfMemory("Out of memory");
    return TPixelMemory(p, TPixelMemoryDeleter{Size, false, nullptr, nullptr});
}
