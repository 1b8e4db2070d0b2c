// The runner's local memory: every block a plug-in allocates from a size up
// comes from shared memory, so that the block it hands back is mapped by the
// host as it stands, without a copy. Smaller blocks cost less copied than
// mapped (a page and four system calls each) and stay on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <spi.h>

// Installed once, before the first plug-in loads.
void InstallRunnerMemory();

// A block taken out of the runner's local memory to be handed to the host:
// either a sealed shared-memory handle or its bytes. The runner's handle is
// freed either way.
struct TBlockOut {
    bool Present = false;
    uint32_t Flags = 0;
    uint64_t Size = 0;
    int Handle = -1;              // shared: owned by the holder
    bool InFile = false;          // or shared through a file the host maps
    uint64_t FileNumber = 0;
    std::vector<uint8_t> Bytes;   // otherwise
    bool Lost = false;            // there, but it could not be taken (no memory)
};
TBlockOut TakeBlock(HLOCAL Handle);

// Blocks from this size up are shared.
constexpr size_t SharedBlockThreshold = 64 * 1024;
