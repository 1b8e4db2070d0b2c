// Blocks of memory that two processes map: made and written by one, handed
// over sealed, and mapped by the other without a copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class TSharedMemory {
public:
    TSharedMemory() = default;
    TSharedMemory(TSharedMemory &&Other) noexcept;
    TSharedMemory &operator=(TSharedMemory &&Other) noexcept;
    TSharedMemory(const TSharedMemory &) = delete;
    TSharedMemory &operator=(const TSharedMemory &) = delete;
    ~TSharedMemory();

    // A new zero-filled block of Size bytes (at least 1), mapped for writing;
    // empty when the system refuses.
    static TSharedMemory Create(size_t Size);
    // Maps a block that another process sealed, taking Handle over. Empty,
    // and Handle closed, unless the block is sealed against shrinking and
    // writing and holds at least Size bytes: the other side can then neither
    // pull pages from under the mapping nor change them behind our back.
    static TSharedMemory Open(int Handle, size_t Size);
    // Maps file Number under SharedFilePrefix(), which a helper that cannot
    // pass handles made, and removes the file. Empty unless it is a regular
    // file of this user that holds at least Size bytes.
    static TSharedMemory OpenFile(uint64_t Number, size_t Size);

    // Mapped here, or a handle still held.
    explicit operator bool() const { return data_ != nullptr || handle_ >= 0; }
    void *Data() const { return data_; }
    size_t Size() const { return size_; }

    // A handle to pass over, owned by the caller: the block sealed for good.
    // The mapping here must already be gone (see ReleaseMapping). -1 on failure.
    int SealedHandle();
    // Makes the pages of the mapping here, from its end backwards, until Stop
    // is set or all are made: a writer that begins at the end (as the top row
    // of a bottom-up DIB does) then finds them made, without a page fault for
    // each. For a thread of its own while the block is written; nothing where
    // the system cannot.
    void MakePages(const std::atomic<bool> &Stop) const;
    // Hands the mapping over to the caller, who ends it with UnmapShared.
    void *ReleaseMapping();
    // Ends the mapping here; the handle stays.
    void Unmap();
    // Closes the handle; the mapping stays.
    void CloseHandle();

private:
    // Maps the handle's first Size bytes copy-on-write and closes the handle;
    // left empty when the mapping fails.
    void MapPrivately(size_t Size);

    int handle_ = -1;
    void *data_ = nullptr;
    size_t size_ = 0;
};

void UnmapShared(void *Data, size_t Size);

// A mapped block as a local-memory handle (HLOCAL) of this process, which
// LocalFree and LocalSize take as any other, flagged LMEM_FIXED or
// LMEM_MOVEABLE: the mapping itself where local memory can adopt it (POSIX),
// else a copy, the mapping ended (kernel32's cannot). Null when out of memory;
// the block is empty afterwards either way.
void *TakeAsLocalMemory(TSharedMemory &Block, uint32_t Flags);

// Where helpers that cannot pass handles make their blocks: a folder of this
// process's own in the system's shared-memory folder, private to this user
// and removed when the process ends; the prefix ends in "/", and is empty
// when there is no such folder.
std::string SharedFilePrefix();
// Removes every file still in that folder: a helper that ended midway
// leaves the blocks it had made.
void RemoveSharedFiles();
