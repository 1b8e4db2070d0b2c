#include "runner/RunnerMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/kernel/SharedMemory.h"

namespace {

// A shared block, and the thread that makes its pages while the plug-in
// writes it: tens of thousands of page faults on the plug-in's own thread
// took a big picture's decode tens of milliseconds.
struct TSharedBlock {
    TSharedMemory Memory;
    std::atomic<bool> Stop{false};
    std::thread Maker;

    TSharedBlock(const TSharedBlock &) = delete;
    TSharedBlock &operator=(const TSharedBlock &) = delete;
    explicit TSharedBlock(TSharedMemory Block) : Memory(std::move(Block))
    {
        try {
            Maker = std::thread([this] { Memory.MakePages(Stop); });
        } catch (const std::system_error &) {
            // No thread: the pages come as the plug-in writes them.
        }
    }
    ~TSharedBlock() { Finish(); }
    // Before the mapping ends.
    void Finish()
    {
        Stop = true;
        if (Maker.joinable())
            Maker.join();
    }
};

struct TSharedBlocks {
    std::mutex Lock;
    std::unordered_map<void *, std::unique_ptr<TSharedBlock>> Blocks;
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
    // Called from local memory's C code: nothing may be thrown back into it.
    try {
        auto made = std::make_unique<TSharedBlock>(std::move(block));
        TSharedBlocks &shared = Shared();
        std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Blocks.emplace(data, std::move(made));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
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
    it->second->Finish();
    if (shared.HandingOver == Data) {
        shared.Taken = std::move(it->second->Memory);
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
