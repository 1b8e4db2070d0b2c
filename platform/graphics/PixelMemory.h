// Blocks for picture rows: zeroed ones of our own (large ones straight from
// the system, asking for huge pages, so that a big picture costs few page
// faults), or a block someone else made and handed over with its release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct TPixelMemoryDeleter {
    size_t Size = 0;
    bool Mapped = false;
    // A block handed over: Release(Owner) gives it back, whatever P is.
    void (*Release)(void *Owner) = nullptr;
    void *Owner = nullptr;
    // Big blocks go back on a thread of their own (PixelRelease.h).
    void operator()(uint8_t *P) const;
    // Gives the block back on this thread.
    void ReleaseNow(uint8_t *P) const;
};

using TPixelMemory = std::unique_ptr<uint8_t[], TPixelMemoryDeleter>;

// EOutOfMemory when the block cannot be had.
TPixelMemory AllocatePixelMemory(size_t Size);
// Rows at P that stay where they are until Release(Owner).
inline TPixelMemory AdoptPixelMemory(uint8_t *P, size_t Size, void (*Release)(void *Owner), void *Owner)
{
    return TPixelMemory(P, TPixelMemoryDeleter{Size, false, Release, Owner});
}
