// Shared blocks on Windows: not built yet, as the runner's channel is not;
// every block fails to be made or mapped.
#include "platform/kernel/SharedMemory.h"

TSharedMemory::TSharedMemory(TSharedMemory &&Other) noexcept
    : handle_(Other.handle_), data_(Other.data_), size_(Other.size_)
{
    Other.handle_ = -1;
    Other.data_ = nullptr;
    Other.size_ = 0;
}

TSharedMemory &TSharedMemory::operator=(TSharedMemory &&Other) noexcept
{
    if (this != &Other) {
        handle_ = Other.handle_;
        data_ = Other.data_;
        size_ = Other.size_;
        Other.handle_ = -1;
        Other.data_ = nullptr;
        Other.size_ = 0;
    }
    return *this;
}

TSharedMemory::~TSharedMemory() = default;

void UnmapShared(void *, size_t) {}

TSharedMemory TSharedMemory::Create(size_t)
{
    return TSharedMemory();
}

TSharedMemory TSharedMemory::Open(int, size_t)
{
    return TSharedMemory();
}

int TSharedMemory::SealedHandle()
{
    return -1;
}

void *TSharedMemory::ReleaseMapping()
{
    void *data = data_;
    data_ = nullptr;
    return data;
}

void TSharedMemory::Unmap()
{
    data_ = nullptr;
}

void TSharedMemory::CloseHandle()
{
    handle_ = -1;
}
