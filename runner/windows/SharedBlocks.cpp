/*
 * Backs large local-memory blocks with mappings and keeps a locked table of them, which the
 * replacement LocalAlloc functions consult on each call. RedirectLocalMemory writes those
 * replacements into a loaded module's import slots; a handle the table does not hold goes on to
 * kernel32's function of the same name, so both kinds of handle can be mixed freely. A block
 * leaves the table either through SharedLocalFree or through HandOverSharedBlock, which passes its
 * file or section on. The choice between files and sections is read when the first module is
 * redirected, so ShareBlocksAsSections has to run before that.
 */
#include "SharedBlocks.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "WindowsCalls.h"
#include "platform/kernel/SharedMemory.h"

namespace windows {

namespace {

// Smaller blocks cost less copied than mapped.
constexpr SIZE_T kSharedFrom = 64 * 1024;

// One shared block. File, Mapping and Number are used only for a block in a file; a section block
// leaves them at their defaults and sets View to the address inside Section. Locks is counted for
// moveable blocks only, so it stays 0 for a fixed one.
struct TBlock {
    HANDLE File = INVALID_HANDLE_VALUE;
    HANDLE Mapping = nullptr;
    void *View = nullptr;
    SIZE_T Size = 0;
    uint64_t Number = 0;
    bool Moveable = false;
    UINT Locks = 0;
    // Or a section, which owns its view.
    TSharedMemory Section;
};

struct TBlocks {
    std::mutex Lock;
    // By handle: the view for a fixed block, the record for a moveable one.
    std::map<HLOCAL, TBlock *> ByHandle;
    // Leads from a data pointer back to its handle, for LocalHandle. Each block is in both maps or
    // in neither, so entries are added and erased in pairs under Lock.
    std::map<void *, HLOCAL> ByView;
    std::string Prefix;
    bool Sections = false;
    // Atomic because MakeBlock takes a number without holding Lock.
    std::atomic<uint64_t> Next{1};
};

// The table is never destroyed, so a plug-in that frees memory while the process exits still finds
// it.
TBlocks &Blocks()
{
    static auto *blocks = new TBlocks();
    return *blocks;
}

// Ends a block that is already out of the table, or never got into it. The view is unmapped here
// only for a file block; a section's view goes with its TSharedMemory when the block is deleted.
// Path matters only when RemoveFile is set.
void Release(TBlock *Block, bool RemoveFile, const std::wstring &Path)
{
    if (Block->View != nullptr && !Block->Section)
        ::UnmapViewOfFile(Block->View);
    if (Block->Mapping != nullptr)
        ::CloseHandle(Block->Mapping);
    if (Block->File != INVALID_HANDLE_VALUE)
        ::CloseHandle(Block->File);
    if (RemoveFile && !Path.empty())
        ::DeleteFileW(Path.c_str());
    delete Block;
}

// The prefix followed directly by the number: "/shm/a" and 7 give "/shm/a7", converted to a path
// that CreateFileW takes.
std::wstring FilePath(uint64_t Number)
{
    return SystemPath(Blocks().Prefix + std::to_string(Number));
}

// A new zero-filled block in a file of its own; none when one cannot be made.
TBlock *MakeBlock(SIZE_T Bytes)
{
    auto *block = new TBlock();
    block->Size = Bytes;
    if (Blocks().Sections) {
        block->Section = TSharedMemory::Create(Bytes);
        block->View = block->Section.Data();
        if (block->View == nullptr) {
            delete block;
            return nullptr;
        }
        return block;
    }
    block->Number = Blocks().Next++;
    const std::wstring path = FilePath(block->Number);
    // CREATE_NEW fails on a name that exists already, so another block's file is never reused. The
    // sharing flags let the file be opened, and even deleted, by others while this handle is open.
    block->File = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (block->File == INVALID_HANDLE_VALUE) {
        delete block;
        return nullptr;
    }
    const auto size = static_cast<uint64_t>(Bytes);
    // The mapping's size extends the empty file to Bytes. It is passed as two halves: 5 GiB is
    // 0x140000000, so high 1 and low 0x40000000. Widening to 64 bits first keeps the shift by 32
    // valid where SIZE_T has only 32.
    block->Mapping = ::CreateFileMappingW(block->File, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                          static_cast<DWORD>(size), nullptr);
    if (block->Mapping != nullptr)
        block->View = ::MapViewOfFile(block->Mapping, FILE_MAP_ALL_ACCESS, 0, 0, Bytes);
    if (block->View == nullptr) {
        Release(block, true, path);
        return nullptr;
    }
    return block;
}

// The caller must hold Lock, both for the search and because another thread could otherwise free
// the record found.
TBlock *Find(HLOCAL Handle)
{
    TBlocks &blocks = Blocks();
    const auto it = blocks.ByHandle.find(Handle);
    return it == blocks.ByHandle.end() ? nullptr : it->second;
}

// 65535 bytes go to kernel32 and 65536 are shared. When no shared block can be made the request
// also falls back to kernel32, so the plug-in sees a failure only if that fails too. LMEM_ZEROINIT
// needs no handling for a shared block, which starts as zeros.
HLOCAL WINAPI SharedLocalAlloc(UINT Flags, SIZE_T Bytes)
{
    if (Bytes < kSharedFrom || (Flags & LMEM_DISCARDABLE) != 0)
        return ::LocalAlloc(Flags, Bytes);
    TBlock *block = MakeBlock(Bytes);
    if (block == nullptr)
        return ::LocalAlloc(Flags, Bytes);
    block->Moveable = (Flags & LMEM_MOVEABLE) != 0;
    // As in kernel32, a fixed block's handle is its data pointer, usable without locking. A
    // moveable block's handle is the record's address, so it has to be locked to reach the data.
    const HLOCAL handle = block->Moveable ? static_cast<HLOCAL>(block) : static_cast<HLOCAL>(block->View);
    TBlocks &blocks = Blocks();
    std::lock_guard<std::mutex> guard(blocks.Lock);
    blocks.ByHandle[handle] = block;
    blocks.ByView[block->View] = handle;
    return handle;
}

// The inner scope releases Lock before kernel32 is called. A shared block never moves while it
// exists, so locking only counts and returns the same view each time.
LPVOID WINAPI SharedLocalLock(HLOCAL Handle)
{
    {
        std::lock_guard<std::mutex> guard(Blocks().Lock);
        if (TBlock *block = Find(Handle)) {
            if (block->Moveable)
                ++block->Locks;
            return block->View;
        }
    }
    return ::LocalLock(Handle);
}

// Returns nonzero while locks remain: after two locks the first unlock gives TRUE and the second
// FALSE. A fixed block gives FALSE at once, and an extra unlock does not take the count below 0.
BOOL WINAPI SharedLocalUnlock(HLOCAL Handle)
{
    {
        std::lock_guard<std::mutex> guard(Blocks().Lock);
        if (TBlock *block = Find(Handle)) {
            if (block->Locks > 0)
                --block->Locks;
            return block->Locks > 0;
        }
    }
    return ::LocalUnlock(Handle);
}

SIZE_T WINAPI SharedLocalSize(HLOCAL Handle)
{
    {
        std::lock_guard<std::mutex> guard(Blocks().Lock);
        if (TBlock *block = Find(Handle))
            return block->Size;
    }
    return ::LocalSize(Handle);
}

// LocalFlags reports the lock count in its low byte, and that count is all a shared block reports.
UINT WINAPI SharedLocalFlags(HLOCAL Handle)
{
    {
        std::lock_guard<std::mutex> guard(Blocks().Lock);
        if (TBlock *block = Find(Handle))
            return block->Locks;
    }
    return ::LocalFlags(Handle);
}

HLOCAL WINAPI SharedLocalHandle(LPCVOID Memory)
{
    {
        TBlocks &blocks = Blocks();
        std::lock_guard<std::mutex> guard(blocks.Lock);
        const auto it = blocks.ByView.find(const_cast<void *>(Memory));
        if (it != blocks.ByView.end())
            return it->second;
    }
    return ::LocalHandle(Memory);
}

// The entries are erased under Lock, so of two threads freeing the same handle only one gets the
// record. Unmapping and closing then happen outside it.
HLOCAL WINAPI SharedLocalFree(HLOCAL Handle)
{
    TBlock *block = nullptr;
    {
        TBlocks &blocks = Blocks();
        std::lock_guard<std::mutex> guard(blocks.Lock);
        block = Find(Handle);
        if (block != nullptr) {
            blocks.ByHandle.erase(Handle);
            blocks.ByView.erase(block->View);
        }
    }
    if (block == nullptr)
        return ::LocalFree(Handle);
    Release(block, true, FilePath(block->Number));
    return nullptr;
}

// Resizes by allocating anew, copying and freeing the old block; if the allocation fails the old
// one is left as it was. Lock must not be held across these steps, since the functions called here
// take it themselves and it is not recursive.
HLOCAL WINAPI SharedLocalReAlloc(HLOCAL Handle, SIZE_T Bytes, UINT Flags)
{
    TBlock *old = nullptr;
    {
        std::lock_guard<std::mutex> guard(Blocks().Lock);
        old = Find(Handle);
    }
    if (old == nullptr)
        return ::LocalReAlloc(Handle, Bytes, Flags);
    // A fixed block may only move when the caller allows it, as in kernel32.
    if (!old->Moveable && (Flags & LMEM_MOVEABLE) == 0 && Bytes > old->Size)
        return nullptr;
    HLOCAL fresh = SharedLocalAlloc((old->Moveable ? LMEM_MOVEABLE : LMEM_FIXED) | (Flags & LMEM_ZEROINIT), Bytes);
    if (fresh == nullptr)
        return nullptr;
    void *to = SharedLocalLock(fresh);
    // Copies the smaller of the two sizes: growing 100000 to 200000 copies 100000. Shrinking to
    // 1000 copies 1000 into a block that now comes from kernel32, which is why it is locked
    // through SharedLocalLock, able to serve either kind.
    if (to != nullptr)
        std::memcpy(to, old->View, Bytes < old->Size ? Bytes : old->Size);
    SharedLocalUnlock(fresh);
    SharedLocalFree(Handle);
    return fresh;
}

struct TRedirect {
    const char *Name;
    void *Ours;
};

} // namespace

void ShareBlocksAsSections()
{
    Blocks().Sections = true;
}

void RedirectLocalMemory(void *Module)
{
    // Decided once, on the first call, and kept for the life of the process. Without sections, the
    // prefix must be an absolute Unix path; otherwise imports are left alone.
    static const bool enabled = [] {
        if (Blocks().Sections)
            return true;
        const char *prefix = std::getenv("LUMORA_SHARED_FILES");
        if (prefix == nullptr || prefix[0] != '/')
            return false;
        Blocks().Prefix = prefix;
        return true;
    }();
    if (!enabled || Module == nullptr)
        return;
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const TRedirect redirects[] = {
        {"LocalAlloc", reinterpret_cast<void *>(&SharedLocalAlloc)},
        {"LocalLock", reinterpret_cast<void *>(&SharedLocalLock)},
        {"LocalUnlock", reinterpret_cast<void *>(&SharedLocalUnlock)},
        {"LocalSize", reinterpret_cast<void *>(&SharedLocalSize)},
        {"LocalFlags", reinterpret_cast<void *>(&SharedLocalFlags)},
        {"LocalHandle", reinterpret_cast<void *>(&SharedLocalHandle)},
        {"LocalFree", reinterpret_cast<void *>(&SharedLocalFree)},
        {"LocalReAlloc", reinterpret_cast<void *>(&SharedLocalReAlloc)},
    };
    void *real[sizeof redirects / sizeof redirects[0]];
    for (size_t i = 0; i < sizeof redirects / sizeof redirects[0]; ++i)
        real[i] = reinterpret_cast<void *>(::GetProcAddress(kernel, redirects[i].Name));

    // The loader filled the import address table already: every slot that
    // holds one of kernel32's functions gets ours instead.
    auto *base = static_cast<unsigned char *>(Module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return;
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return;
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); d->Name != 0;
         ++d) {
        // Slots are matched by the address they hold, not by import name, so an import by ordinal
        // is caught too. Both the descriptors and the slots end at a zero entry.
        for (auto *slot = reinterpret_cast<ULONG_PTR *>(base + d->FirstThunk); *slot != 0; ++slot) {
            for (size_t i = 0; i < sizeof redirects / sizeof redirects[0]; ++i) {
                if (real[i] == nullptr || *slot != reinterpret_cast<ULONG_PTR>(real[i]))
                    continue;
                DWORD protection = 0;
                // The import table may lie in read-only pages, so the slot is made writable for
                // the one write and its former protection is put back.
                if (::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
                    *slot = reinterpret_cast<ULONG_PTR>(redirects[i].Ours);
                    ::VirtualProtect(slot, sizeof *slot, protection, &protection);
                }
            }
        }
    }
}

// Once the entries are erased the handle is unknown here, and the caller must not use it or its
// data pointer again. A file block reports its Number and leaves Section at -1; a section block
// reports Number 0.
bool HandOverSharedBlock(void *Handle, TSharedBlock &Block)
{
    TBlock *block = nullptr;
    {
        TBlocks &blocks = Blocks();
        std::lock_guard<std::mutex> guard(blocks.Lock);
        block = Find(static_cast<HLOCAL>(Handle));
        if (block == nullptr)
            return false;
        blocks.ByHandle.erase(static_cast<HLOCAL>(Handle));
        blocks.ByView.erase(block->View);
    }
    Block.Number = block->Number;
    Block.Size = block->Size;
    Block.Flags = block->Moveable ? LMEM_MOVEABLE : LMEM_FIXED;
    if (block->Section) {
        // Nothing here may write to it once it is the host's.
        block->Section.Unmap();
        Block.Section = block->Section.SealedHandle();
    } else {
        // Written to the file already through the view; the host maps the file.
        ::FlushViewOfFile(block->View, 0);
    }
    // RemoveFile is false because the file now belongs to the host; only this process's view and
    // handles end.
    Release(block, false, std::wstring());
    return true;
}

} // namespace windows
