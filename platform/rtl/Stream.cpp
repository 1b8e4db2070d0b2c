#include "Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Exception.h"
#include "Text.h"

int64_t TStream::Size()
{
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void *Buffer, int64_t Count)
{
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void *Buffer, int64_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream &Source, int64_t Count)
{
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    const int64_t chunk = 1 << 16;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);
    int64_t done = 0;
    while (done < Count) {
        int64_t n = std::min(chunk, Count - done);
        Source.ReadBuffer(buffer.get(), n);
        WriteBuffer(buffer.get(), n);
        done += n;
    }
    return done;
}

TMemoryStream::~TMemoryStream()
{
    std::free(memory_);
}

void TMemoryStream::Reserve(int64_t Capacity)
{
    if (Capacity <= capacity_)
        return;
    int64_t grown = std::max(Capacity, capacity_ + capacity_ / 2);
    void *p = std::realloc(memory_, static_cast<size_t>(grown));
    if (p == nullptr) {
        p = std::realloc(memory_, static_cast<size_t>(Capacity));
        grown = Capacity;
    }
    if (p == nullptr)
        throw EOutOfMemory("Out of memory");
    memory_ = static_cast<uint8_t *>(p);
    capacity_ = grown;
}

int64_t TMemoryStream::Read(void *Buffer, int64_t Count)
{
    if (Count <= 0 || position_ < 0 || position_ >= size_)
        return 0;
    int64_t n = std::min(Count, size_ - position_);
    std::memcpy(Buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void *Buffer, int64_t Count)
{
    if (Count <= 0 || position_ < 0 || Count > INT64_MAX - position_)
        return 0;
    int64_t end = position_ + Count;
    if (end > capacity_)
        Reserve(end);
    if (position_ > size_)
        std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
    std::memcpy(memory_ + position_, Buffer, static_cast<size_t>(Count));
    position_ = end;
    size_ = std::max(size_, end);
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? position_ : size_;
    int64_t target = 0;
    if (!__builtin_add_overflow(base, Offset, &target))
        position_ = target;
    return position_;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0)
        NewSize = 0;
    // An exact reservation: a stream sized up front never holds slack.
    if (NewSize > capacity_) {
        void *p = std::realloc(memory_, static_cast<size_t>(NewSize));
        if (p == nullptr)
            throw EOutOfMemory("Out of memory");
        memory_ = static_cast<uint8_t *>(p);
        capacity_ = NewSize;
    }
    if (NewSize > size_)
        std::memset(memory_ + size_, 0, static_cast<size_t>(NewSize - size_));
    size_ = NewSize;
    if (position_ > size_)
        position_ = size_;
}

void TMemoryStream::Clear()
{
    std::free(memory_);
    memory_ = nullptr;
    size_ = capacity_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream &Stream)
{
    if (&Stream == this) {
        position_ = 0;
        return;
    }
    Stream.SetPosition(0);
    int64_t count = Stream.Size();
    SetSize(count);
    if (count != 0)
        Stream.ReadBuffer(memory_, count);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string &FileName)
{
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream &Stream)
{
    Stream.WriteBuffer(memory_, size_);
}

// Share modes are advisory locks here (flock), and nothing else on this
// system honours them, so a reader takes none: it must never fail because
// some other process holds a lock. Writers still keep each other out: one
// that denies others anything holds an exclusive lock, the rest a shared one,
// so that nobody gets past an exclusive writer. A plain fmCreate is
// exclusive, as on Windows. Returns 0 for no lock.
static int ShareLock(uint16_t Mode, bool Create)
{
    const int share = Mode & 0x00F0;
    if (!Create && (Mode & 0x0003) == fmOpenRead)
        return 0;
    if (share == fmShareExclusive || share == fmShareDenyRead || share == fmShareDenyWrite || (Create && share == 0))
        return LOCK_EX;
    return LOCK_SH;
}

TFileStream::TFileStream(const std::string &FileName, uint16_t Mode) : fileName_(FileName)
{
    const bool create = (Mode & fmCreate) == fmCreate;
    auto fail = [&](const char *reason) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (create)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), reason));
        throw EFOpenError(Format("Cannot open file \"%s\". %s", FileName.c_str(), reason));
    };

    // Never blocks: a FIFO named like a picture would otherwise hang here.
    // Creating truncates only once the lock is held, so a file that another
    // stream holds exclusively keeps its content.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (create) {
        flags |= O_RDWR | O_CREAT;
    } else {
        switch (Mode & 0x0003) {
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
        }
    }
    fd_ = ::open(FileName.c_str(), flags, 0666);
    if (fd_ < 0)
        fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        fail(std::strerror(EISDIR));
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        fail("Not a regular file");
    const int lock = ShareLock(Mode, create);
    if (lock != 0 && ::flock(fd_, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        fail("The file is in use by another process");
    if (create && ::ftruncate(fd_, 0) != 0)
        fail(std::strerror(errno));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t TFileStream::Read(void *Buffer, int64_t Count)
{
    int64_t done = 0;
    auto *p = static_cast<uint8_t *>(Buffer);
    while (done < Count) {
        ssize_t n = ::read(fd_, p + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void *Buffer, int64_t Count)
{
    int64_t done = 0;
    auto *p = static_cast<const uint8_t *>(Buffer);
    while (done < Count) {
        ssize_t n = ::write(fd_, p + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0)
        throw EStreamError(Format("Cannot set the size of \"%s\". %s", fileName_.c_str(), std::strerror(errno)));
}
