#include "SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstring>

#include <random>
#include <utility>

namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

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

void UnmapShared(void *Data, size_t Size)
{
    if (Data != nullptr)
        ::munmap(Data, Size != 0 ? Size : 1);
}

TSharedMemory TSharedMemory::Create(size_t Size)
{
    TSharedMemory block;
    const size_t size = Size != 0 ? Size : 1;
    block.handle_ = ::memfd_create("lumora-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (block.handle_ < 0 || ::ftruncate(block.handle_, static_cast<off_t>(size)) != 0)
        return {};
    void *data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, block.handle_, 0);
    if (data == MAP_FAILED)
        return {};
    block.data_ = data;
    block.size_ = size;
    return block;
}

TSharedMemory TSharedMemory::Open(int Handle, size_t Size)
{
    TSharedMemory block;
    block.handle_ = Handle;
    if (Handle < 0 || Size == 0)
        return {};
    struct stat info {};
    const int seals = ::fcntl(Handle, F_GET_SEALS);
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE) ||
        ::fstat(Handle, &info) != 0 || info.st_size < 0 || static_cast<unsigned long long>(info.st_size) < Size)
        return {};
    block.MapPrivately(Size);
    return block;
}

void TSharedMemory::MapPrivately(size_t Size)
{
    // Private: the host may write to what it owns now, never back into the block.
    void *data = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE, handle_, 0);
    if (data != MAP_FAILED) {
        data_ = data;
        size_ = Size;
    }
    CloseHandle();
}

int TSharedMemory::SealedHandle()
{
    if (handle_ < 0 || data_ != nullptr || ::fcntl(handle_, F_ADD_SEALS, kSeals) != 0)
        return -1;
    return std::exchange(handle_, -1);
}

void *TSharedMemory::ReleaseMapping()
{
    size_ = 0;
    return std::exchange(data_, nullptr);
}

void TSharedMemory::Unmap()
{
    if (data_ != nullptr)
        UnmapShared(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

void TSharedMemory::CloseHandle()
{
    if (handle_ >= 0)
        ::close(handle_);
    handle_ = -1;
}

std::string SharedFilePrefix()
{
    static const std::string prefix = [] {
        constexpr const char *folder = "/dev/shm/";
        struct stat info {};
        if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))
            return std::string();
        std::random_device random;
        return std::string(folder) + "lumora-" + std::to_string(::getpid()) + "-" + std::to_string(random()) + "-";
    }();
    return prefix;
}

TSharedMemory TSharedMemory::OpenFile(uint64_t Number, size_t Size)
{
    const std::string prefix = SharedFilePrefix();
    if (prefix.empty() || Size == 0)
        return {};
    const std::string path = prefix + std::to_string(Number);
    const int handle = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Whatever it holds, it is read once, here.
    ::unlink(path.c_str());
    if (handle < 0)
        return {};
    TSharedMemory block;
    block.handle_ = handle;
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) < Size)
        return {};
    block.MapPrivately(Size);
    return block;
}

void RemoveSharedFiles()
{
    const std::string prefix = SharedFilePrefix();
    if (prefix.empty())
        return;
    const size_t slash = prefix.rfind('/');
    const std::string folder = prefix.substr(0, slash + 1);
    const std::string start = prefix.substr(slash + 1);
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent *entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, start.c_str(), start.size()) == 0)
            ::unlink((folder + entry->d_name).c_str());
    ::closedir(dir);
}
