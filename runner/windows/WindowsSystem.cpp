// The rest of the platform that the runner's Windows build uses: its current
// folder, and shared memory, which its channel cannot carry.
#include "platform/kernel/Files.h"
#include "platform/kernel/SharedMemory.h"

#include <utility>

#include "platform/rtl/Exception.h"
#include "WindowsCalls.h"

void SetCurrentDir(const std::string &Dir)
{
    if (!windows::SetFolder(windows::SystemPath(Dir)))
        throw EInOutError("Cannot change to folder \"" + Dir + "\".");
}

TSharedMemory::TSharedMemory(TSharedMemory &&Other) noexcept
    : handle_(std::exchange(Other.handle_, -1)), data_(std::exchange(Other.data_, nullptr)),
      size_(std::exchange(Other.size_, 0))
{
}

TSharedMemory &TSharedMemory::operator=(TSharedMemory &&Other) noexcept
{
    handle_ = std::exchange(Other.handle_, -1);
    data_ = std::exchange(Other.data_, nullptr);
    size_ = std::exchange(Other.size_, 0);
    return *this;
}

TSharedMemory::~TSharedMemory() = default;

TSharedMemory TSharedMemory::Open(int, size_t)
{
    return TSharedMemory();
}
