// The runner's local memory on Windows is kernel32's, as plug-ins expect;
// every block that goes back to the host is copied once into the channel.
#include "runner/RunnerMemory.h"

#include <cstring>

void InstallRunnerMemory()
{
}

TBlockOut TakeBlock(HLOCAL Handle)
{
    TBlockOut out;
    if (Handle == nullptr)
        return out;
    void *data = LocalLock(Handle);
    if (data == nullptr)
        return out;
    out.Present = true;
    // kernel32 has no flag that says moveable: a fixed block is its own address.
    out.Flags = data == Handle ? LMEM_FIXED : LMEM_MOVEABLE;
    out.Size = LocalSize(Handle);
    const auto *bytes = static_cast<const uint8_t *>(data);
    out.Bytes.assign(bytes, bytes + out.Size);
    LocalUnlock(Handle);
    LocalFree(Handle);
    return out;
}
