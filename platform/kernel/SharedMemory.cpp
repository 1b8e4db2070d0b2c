/*
 * Wraps an anonymous memory file or an ordinary shared-memory file, together with its mapping, in
 * one movable owner. The producing side goes from Create through writing and ending its mapping to
 * SealedHandle; the receiving side enters through Open, or through OpenFile when the data comes as
 * a numbered file. Both receiving paths check the file first and then share MapPrivately. Handle
 * and mapping have separate lifetimes, so either can be given up while the other stays. The
 * numbered files live in one folder per process, made on first use, which also clears out folders
 * left by dead processes.
 */
#include "SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include <cstring>

#include <random>
#include <utility>

#include <spi.h>

namespace {

// F_SEAL_SEAL fixes the set itself, so no seal can be added afterwards.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

} // namespace

// The source is left with -1, null and 0, so its destructor releases nothing.
TSharedMemory::TSharedMemory(TSharedMemory &&Other) noexcept
    : handle_(std::exchange(Other.handle_, -1)), data_(std::exchange(Other.data_, nullptr)),
      size_(std::exchange(Other.size_, 0))
{
}

TSharedMemory &TSharedMemory::operator=(TSharedMemory &&Other) noexcept
{
    // Without this test a self-move would unmap and close the very block it is about to take.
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

// munmap rejects a length of 0, hence the minimum of 1, which matches the smallest block Create
// maps.
void UnmapShared(void *Data, size_t Size)
{
    if (Data != nullptr)
        ::munmap(Data, Size != 0 ? Size : 1);
}

void *TakeAsLocalMemory(TSharedMemory &Block, uint32_t Flags)
{
    // Read first, because ReleaseMapping sets the size to 0 and the unmapping needs it.
    const size_t size = Block.Size();
    void *data = Block.ReleaseMapping();
    HLOCAL h = LocalAdopt(Flags, data, size, &UnmapShared);
    if (h == nullptr)
        UnmapShared(data, size);
    return h;
}

TSharedMemory TSharedMemory::Create(size_t Size)
{
    TSharedMemory block;
    const size_t size = Size != 0 ? Size : 1;
    block.handle_ = ::memfd_create("lumora-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // Each early return destroys block, which closes a handle already made.
    if (block.handle_ < 0 || ::ftruncate(block.handle_, static_cast<off_t>(size)) != 0)
        return {};
    void *data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, block.handle_, 0);
    if (data == MAP_FAILED)
        return {};
    block.data_ = data;
    block.size_ = size;
    return block;
}

// Reads data_ and size_ without a lock, so the mapping must not be moved or ended until this
// returns. Populating leaves the contents alone, so another thread may be writing them meanwhile.
void TSharedMemory::MakePages(const std::atomic<bool> &Stop) const
{
    // Linux 5.14 and later; an older kernel refuses, and faults stay as they were.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    constexpr size_t chunk = size_t{2} << 20;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    auto *data = static_cast<uint8_t *>(data_);
    for (size_t end = size_; data != nullptr && end > 0 && !Stop.load(std::memory_order_relaxed);) {
        // madvise needs a page-aligned start. With 5,000,000 bytes and 4096-byte pages the starts
        // are 2899968, 802816 and 0; Stop is looked at between these steps.
        const size_t start = end > chunk ? (end - chunk) / page * page : 0;
        if (::madvise(data + start, end - start, MADV_POPULATE_WRITE) != 0)
            return;
        end = start;
    }
}

TSharedMemory TSharedMemory::Open(int Handle, size_t Size)
{
    TSharedMemory block;
    // Stored before any check, so that every refusal below closes the handle through the
    // destructor.
    block.handle_ = Handle;
    if (Handle < 0 || Size == 0)
        return {};
    struct stat info {};
    const int seals = ::fcntl(Handle, F_GET_SEALS);
    // F_GET_SEALS fails on a file that does not support seals. A missing grow seal is accepted,
    // since growth cannot disturb the first Size bytes.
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
        // Every page is read soon; mapping them in one call costs less than a
        // fault per few of them. Reading copies nothing, and an older kernel
        // refuses and leaves the faults as they were.
#ifndef MADV_POPULATE_READ
        constexpr int MADV_POPULATE_READ = 22;
#endif
        ::madvise(data, Size, MADV_POPULATE_READ);
        data_ = data;
        size_ = Size;
    }
    // A mapping outlives its descriptor, so the handle can go whether or not mmap succeeded.
    CloseHandle();
}

// The kernel refuses F_SEAL_WRITE while a shared writable mapping exists, hence the test of data_.
// On failure the block keeps its handle; on success it gives it up.
int TSharedMemory::SealedHandle()
{
    if (handle_ < 0 || data_ != nullptr || ::fcntl(handle_, F_ADD_SEALS, kSeals) != 0)
        return -1;
    return std::exchange(handle_, -1);
}

// The size is forgotten too: a caller must fetch Size() beforehand to be able to call UnmapShared.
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

namespace {

// A folder of this process's own in the shared-memory folder, private to this
// user whatever mode a helper gives its files; removed with what it holds
// when the process ends.
class TSharedFolder {
public:
    TSharedFolder()
    {
        constexpr const char *root = "/dev/shm/";
        struct stat info {};
        if (::stat(root, &info) != 0 || !S_ISDIR(info.st_mode))
            return;
        RemoveLeftBehind(root);
        std::random_device random;
        const std::string folder = std::string(root) + "lumora-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(random());
        // mkdir fails on a name that exists, so a folder made by someone else is not adopted;
        // path_ then stays empty.
        if (::mkdir(folder.c_str(), 0700) == 0)
            path_ = folder + "/";
    }
    ~TSharedFolder()
    {
        if (path_.empty())
            return;
        // rmdir removes only an empty folder, so the files go first.
        Empty();
        ::rmdir(path_.c_str());
    }
    TSharedFolder(const TSharedFolder &) = delete;
    TSharedFolder &operator=(const TSharedFolder &) = delete;

    // Ends in "/"; empty when there is none.
    const std::string &Path() const { return path_; }

    void Empty() const { EmptyFolder(path_); }

private:
    // Not recursive; the test for a leading dot passes over "." and "..".
    static void EmptyFolder(const std::string &Folder)
    {
        DIR *dir = Folder.empty() ? nullptr : ::opendir(Folder.c_str());
        if (dir == nullptr)
            return;
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ::unlink((Folder + entry->d_name).c_str());
        ::closedir(dir);
    }

    // The folders of this user's processes that were killed before they
    // could remove theirs.
    static void RemoveLeftBehind(const std::string &Root)
    {
        DIR *dir = ::opendir(Root.c_str());
        if (dir == nullptr)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("lumora-", 0) != 0)
                continue;
            // Parsing stops at the second dash: "lumora-4711-99" gives 4711. A name without a
            // number gives 0 and is skipped below.
            const long pid = std::strtol(name.c_str() + 7, nullptr, 10);
            struct stat info {};
            const std::string folder = Root + name;
            // lstat keeps a symlink from passing as a folder. Signal 0 only probes: ESRCH alone
            // proves the process gone, while success or another error leaves the folder alone.
            if (pid <= 0 || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != ::getuid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
                continue;
            EmptyFolder(folder + "/");
            ::rmdir(folder.c_str());
        }
        ::closedir(dir);
    }

    std::string path_;
};

// Built on the first call and destroyed at normal exit; a killed process skips that, which is what
// RemoveLeftBehind makes up for.
TSharedFolder &SharedFolder()
{
    static TSharedFolder folder;
    return folder;
}

} // namespace

std::string SharedFilePrefix()
{
    return SharedFolder().Path();
}

TSharedMemory TSharedMemory::OpenFile(uint64_t Number, size_t Size)
{
    const std::string prefix = SharedFilePrefix();
    if (prefix.empty() || Size == 0)
        return {};
    const std::string path = prefix + std::to_string(Number);
    // Read-only access is enough even for the writable mapping, because that one is private.
    // O_NOFOLLOW refuses a symlink in the file's place.
    const int handle = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Whatever it holds, it is read once, here.
    ::unlink(path.c_str());
    // Tested only after the unlink, so the name goes even when opening failed; an open handle
    // still reaches the data.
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
    SharedFolder().Empty();
}
