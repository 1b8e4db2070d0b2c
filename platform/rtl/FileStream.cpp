// TFileStream over a POSIX file descriptor.
#include "Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Exception.h"
#include "Text.h"

static int Fd(intptr_t Handle)
{
    return static_cast<int>(Handle);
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
        if (handle_ >= 0)
            ::close(Fd(handle_));
        handle_ = -1;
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
    handle_ = ::open(FileName.c_str(), flags, 0666);
    if (handle_ < 0)
        fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(Fd(handle_), &st) != 0)
        fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        fail(std::strerror(EISDIR));
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        fail("Not a regular file");
    const int lock = ShareLock(Mode, create);
    if (lock != 0 && ::flock(Fd(handle_), lock | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        fail("The file is in use by another process");
    if (create && ::ftruncate(Fd(handle_), 0) != 0)
        fail(std::strerror(errno));
    ::fcntl(Fd(handle_), F_SETFL, ::fcntl(Fd(handle_), F_GETFL) & ~O_NONBLOCK);
}

TFileStream::~TFileStream()
{
    if (handle_ >= 0)
        ::close(Fd(handle_));
}

// Repeats a read or write until Count bytes have moved, the file ends or it
// fails; a call interrupted by a signal is made again.
template <typename Byte, typename Call>
static int64_t TransferAll(Byte *Buffer, int64_t Count, Call Transfer)
{
    int64_t done = 0;
    while (done < Count) {
        ssize_t n = Transfer(Buffer + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Read(void *Buffer, int64_t Count)
{
    return TransferAll(static_cast<uint8_t *>(Buffer), Count,
                       [this](uint8_t *p, size_t n) { return ::read(Fd(handle_), p, n); });
}

int64_t TFileStream::Write(const void *Buffer, int64_t Count)
{
    return TransferAll(static_cast<const uint8_t *>(Buffer), Count,
                       [this](const uint8_t *p, size_t n) { return ::write(Fd(handle_), p, n); });
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(Fd(handle_), static_cast<off_t>(Offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (::ftruncate(Fd(handle_), static_cast<off_t>(NewSize)) != 0)
        throw EStreamError(Format("Cannot set the size of \"%s\". %s", fileName_.c_str(), std::strerror(errno)));
}
