#include "runner/RunnerMemory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/SharedMemory.h"

namespace {

struct TSharedBlocks {
    std::mutex Lock;
    std::unordered_map<void *, TSharedMemory> Blocks;
    // The block being handed over: its release keeps the handle.
    void *HandingOver = nullptr;
    TSharedMemory Taken;
};

TSharedBlocks &Shared()
{
    static auto *blocks = new TSharedBlocks();
    return *blocks;
}

void *Allocate(size_t Bytes, int Zero)
{
    if (Bytes < SharedBlockThreshold)
        return Zero ? std::calloc(1, Bytes ? Bytes : 1) : std::malloc(Bytes ? Bytes : 1);
    // Fresh shared memory reads as zeros already.
    TSharedMemory block = TSharedMemory::Create(Bytes);
    if (!block)
        return nullptr;
    void *data = block.Data();
    TSharedBlocks &shared = Shared();
    std::lock_guard<std::mutex> guard(shared.Lock);
    shared.Blocks.emplace(data, std::move(block));
    return data;
}

void Release(void *Data, size_t Bytes)
{
    TSharedBlocks &shared = Shared();
    std::unique_lock<std::mutex> guard(shared.Lock);
    const auto it = shared.Blocks.find(Data);
    if (it == shared.Blocks.end()) {
        guard.unlock();
        std::free(Data);
        return;
    }
    if (shared.HandingOver == Data) {
        shared.Taken = std::move(it->second);
        shared.Taken.Unmap();
    }
    shared.Blocks.erase(it);
}

const LocalAllocator kAllocator{&Allocate, &Release};

} // namespace

void InstallRunnerMemory()
{
    LocalSetAllocator(&kAllocator);
}

TBlockOut TakeBlock(HLOCAL Handle)
{
    TBlockOut out;
    void *data = LocalLock(Handle);
    if (data == nullptr)
        return out;
    LocalUnlock(Handle);
    out.Present = true;
    out.Flags = LocalFlags(Handle);
    out.Size = LocalSize(Handle);
    TSharedBlocks &shared = Shared();
    bool isShared;
    {
        std::lock_guard<std::mutex> guard(shared.Lock);
        isShared = shared.Blocks.count(data) != 0;
        shared.HandingOver = isShared ? data : nullptr;
    }
    if (!isShared)
        out.Bytes.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + out.Size);
    LocalFree(Handle);
    if (isShared) {
        std::lock_guard<std::mutex> guard(shared.Lock);
        shared.HandingOver = nullptr;
        out.Handle = shared.Taken.SealedHandle();
        shared.Taken = TSharedMemory();
        // A block that cannot be sealed is not handed over at all.
        if (out.Handle < 0)
            out = TBlockOut();
    }
    return out;
}
