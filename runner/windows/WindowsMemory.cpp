// The runner's local memory on Windows is kernel32's, as plug-ins expect,
// or a file or section the host maps (SharedBlocks.h); a block of kernel32's
// that goes back to the host is copied once into the channel.
#include "runner/RunnerMemory.h"

#include <cstring>
#include <new>

#include "SharedBlocks.h"
#include "plugin/RunnerProtocol.h"

namespace {

// What one answer may carry inline beside the rest of the frame.
constexpr uint64_t MaxInlineBlock = runner::MaxPayload / 2 - (uint64_t{1} << 20);

} // namespace

void InstallRunnerMemory()
{
}

TBlockOut TakeBlock(HLOCAL Handle)
{
    TBlockOut out;
    if (Handle == nullptr)
        return out;
    windows::TSharedBlock shared;
    if (windows::HandOverSharedBlock(Handle, shared)) {
        out.Present = true;
        out.Flags = shared.Flags;
        out.Size = shared.Size;
        if (shared.Number == 0) {
            out.Handle = shared.Section;
            out.Lost = shared.Section < 0;
        } else {
            out.InFile = true;
            out.FileNumber = shared.Number;
        }
        return out;
    }
    void *data = LocalLock(Handle);
    if (data == nullptr)
        return out;
    out.Present = true;
    // kernel32 has no flag that says moveable: a fixed block is its own address.
    out.Flags = data == Handle ? LMEM_FIXED : LMEM_MOVEABLE;
    out.Size = LocalSize(Handle);
    const auto *bytes = static_cast<const uint8_t *>(data);
    // A 32-bit runner may hold the plug-in's block but have no room for its
    // copy, nor may a frame carry more than its bound.
    if (out.Size > MaxInlineBlock) {
        out.Lost = true;
    } else {
        try {
            out.Bytes.assign(bytes, bytes + out.Size);
        } catch (const std::bad_alloc &) {
            out.Lost = true;
        }
    }
    LocalUnlock(Handle);
    LocalFree(Handle);
    return out;
}
