/*
 * Keeps small per-user files through plain POSIX calls: flock for mutual exclusion, rename for
 * replacement, bounded reads, and stamps from stat. The functions share no state and tell failure
 * by their result. The loops that lock, read and write go on after a signal interrupts them.
 */
#include "UserFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

TFileLock::TFileLock(const std::string &Path)
{
    const int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A signal can end the blocking wait with EINTR; the wait then starts again instead of giving
    // up the lock.
    int r;
    do
        r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

TFileLock::~TFileLock()
{
    // Closing the file ends the lock.
    if (handle_ >= 0)
        ::close(handle_);
}

bool ForceFolders(const std::string &Folder)
{
    struct stat st {};
    if (Folder.empty())
        return false;
    if (::stat(Folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // The search begins before the last character, so that a trailing slash is not taken for the
    // separator: "/a/b/" recurses into "/a".
    const size_t slash = Folder.find_last_of('/', Folder.size() - 2);
    if (slash != std::string::npos && slash > 0 && !ForceFolders(Folder.substr(0, slash)))
        return false;
    // EEXIST is no failure, as another process may have made the folder since the first stat; the
    // last stat decides.
    if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteFileAtomically(const std::string &Path, const std::string &Text)
{
    std::random_device random;
    // Beside Path, because rename replaces a file atomically only within one file system.
    const std::string aside = Path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t n = ::write(fd, Text.data() + done, Text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Close can itself report a lost write, so it counts too. It runs here only after a full
    // write; a short one is closed below, so the descriptor is closed once either way.
    const bool written = done == Text.size() && ::close(fd) == 0;
    if (!written || ::rename(aside.c_str(), Path.c_str()) != 0) {
        if (done != Text.size())
            ::close(fd);
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

bool ReadSmallFile(const std::string &Path, size_t MaxSize, std::string &Text)
{
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    Text.clear();
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Checked before appending, so that Text never grows past MaxSize; exactly MaxSize bytes
        // still pass.
        if (n < 0 || Text.size() + static_cast<size_t>(n) > MaxSize) {
            ok = n == 0;
            break;
        }
        if (n == 0)
            break;
        Text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

TFileStamp FileStamp(const std::string &Path)
{
    struct stat st {};
    TFileStamp stamp;
    if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.Size = static_cast<long long>(st.st_size);
    stamp.ModifiedNanoseconds = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

std::string FindProgram(const std::string &Name)
{
    const char *path = std::getenv("PATH");
    if (path == nullptr)
        return std::string();
    const std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty entry would mean the current folder: never searched.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + Name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}
