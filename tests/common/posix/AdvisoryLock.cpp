/*
 * Takes the lock with flock on a descriptor that the object opens itself, so it conflicts with
 * other descriptions of the file even inside this process.
 */
#include "tests/common/AdvisoryLock.h"

#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool TAdvisoryLock::Supported()
{
    return true;
}

TAdvisoryLock::TAdvisoryLock(const std::string &Path, TLockKind Kind)
    : file_(::open(Path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (file_ < 0)
        throw std::runtime_error("cannot open " + Path);
    // LOCK_NB makes a conflicting lock fail at once instead of hanging the test.
    if (Kind != TLockKind::None && ::flock(file_, (Kind == TLockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(file_);
        throw std::runtime_error("cannot lock " + Path);
    }
}

TAdvisoryLock::~TAdvisoryLock()
{
    ::close(file_);
}
