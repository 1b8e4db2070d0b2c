// Shared blocks on Windows: anonymous sections, backed by the paging file and
// named nowhere, so that only a process handed a handle reaches one. Sealing
// is done by handle rights: what goes over is a read-only handle, and the
// writable one is closed, so nothing can map the block for writing again.
// A Windows host has no shared-file folder: that is for a Linux host's
// runners under Wine.
#include "platform/kernel/SharedMemory.h"

#include "Win32Api.h"

#include <cstring>
#include <utility>

namespace {

HANDLE Native(int Handle)
{
    return Handle < 0 ? nullptr : LongToHandle(Handle);
}

} // namespace

TSharedMemory::TSharedMemory(TSharedMemory &&Other) noexcept
    : handle_(std::exchange(Other.handle_, -1)), data_(std::exchange(Other.data_, nullptr)),
      size_(std::exchange(Other.size_, 0))
{
}

TSharedMemory &TSharedMemory::operator=(TSharedMemory &&Other) noexcept
{
    if (this != &Other) {
        Unmap();
        CloseHandle();
        handle_ = std::exchange(Other.handle_, -1);
        data_ = std::exchange(Other.data_, nullptr);
        size_ = std::exchange(Other.size_, 0);
    }
    return *this;
}

TSharedMemory::~TSharedMemory()
{
    Unmap();
    CloseHandle();
}

void UnmapShared(void *Data, size_t)
{
    if (Data != nullptr)
        ::UnmapViewOfFile(Data);
}

TSharedMemory TSharedMemory::Create(size_t Size)
{
    TSharedMemory block;
    const auto size = static_cast<uint64_t>(Size != 0 ? Size : 1);
    HANDLE section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                          static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (section == nullptr)
        return {};
    block.handle_ = HandleToLong(section);
    void *data = ::MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
    if (data == nullptr)
        return {};
    block.data_ = data;
    block.size_ = static_cast<size_t>(size);
    return block;
}

TSharedMemory TSharedMemory::Open(int Handle, size_t Size)
{
    TSharedMemory block;
    block.handle_ = Handle;
    if (Handle < 0 || Size == 0)
        return {};
    block.MapPrivately(Size);
    return block;
}

void TSharedMemory::MapPrivately(size_t Size)
{
    // The whole section, read-only: its real size is the view's, which the
    // other side cannot change once it is made.
    void *data = ::MapViewOfFile(Native(handle_), FILE_MAP_READ, 0, 0, 0);
    MEMORY_BASIC_INFORMATION view{};
    if (data != nullptr && ::VirtualQuery(data, &view, sizeof view) == sizeof view && view.RegionSize >= Size) {
        data_ = data;
        size_ = Size;
    } else if (data != nullptr) {
        ::UnmapViewOfFile(data);
    }
    CloseHandle();
}

// A section's pages are committed as they are touched, as Windows does.
void TSharedMemory::MakePages(const std::atomic<bool> &) const {}

TSharedMemory TSharedMemory::OpenFile(uint64_t, size_t)
{
    return {};
}

int TSharedMemory::SealedHandle()
{
    if (handle_ < 0 || data_ != nullptr)
        return -1;
    HANDLE self = ::GetCurrentProcess();
    HANDLE readOnly = nullptr;
    // The writable handle goes whatever happens, so no writer is left.
    if (!::DuplicateHandle(self, Native(std::exchange(handle_, -1)), self, &readOnly, FILE_MAP_READ, FALSE,
                           DUPLICATE_CLOSE_SOURCE))
        return -1;
    return HandleToLong(readOnly);
}

void *TSharedMemory::ReleaseMapping()
{
    size_ = 0;
    return std::exchange(data_, nullptr);
}

void TSharedMemory::Unmap()
{
    if (data_ != nullptr)
        ::UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

void TSharedMemory::CloseHandle()
{
    if (handle_ >= 0)
        ::CloseHandle(Native(handle_));
    handle_ = -1;
}

void *TakeAsLocalMemory(TSharedMemory &Block, uint32_t Flags)
{
    // kernel32's local memory cannot take a view over: the pixels are
    // copied once into a block of its own, and the view ends.
    const size_t size = Block.Size();
    HLOCAL h = ::LocalAlloc(Flags, size);
    if (h == nullptr)
        return nullptr;
    void *to = ::LocalLock(h);
    if (to == nullptr) {
        ::LocalFree(h);
        return nullptr;
    }
    std::memcpy(to, Block.Data(), size);
    ::LocalUnlock(h);
    Block.Unmap();
    return h;
}

std::string SharedFilePrefix()
{
    return std::string();
}

void RemoveSharedFiles() {}
