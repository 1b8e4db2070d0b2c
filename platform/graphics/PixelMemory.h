// Zeroed blocks for picture rows. Large ones come straight from the system,
// asking for huge pages, so that a big picture costs few page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct TPixelMemoryDeleter {
    size_t Size = 0;
    bool Mapped = false;
    void operator()(uint8_t *P) const;
};

using TPixelMemory = std::unique_ptr<uint8_t[], TPixelMemoryDeleter>;

// EOutOfMemory when the block cannot be had.
TPixelMemory AllocatePixelMemory(size_t Size);
