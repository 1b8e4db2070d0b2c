// An advisory lock on a file as another program would hold it (a file
// description of its own), for the tests that prove readers ignore it.
#pragma once

#include <string>

enum class TLockKind { None, Shared, Exclusive };

class TAdvisoryLock {
public:
    // False where the system has no advisory locks (Windows, whose byte-range
    // locks are mandatory and whose share modes the stream tests cover).
    static bool Supported();

    // Holds the lock until destroyed; throws std::runtime_error when it cannot.
    TAdvisoryLock(const std::string &Path, TLockKind Kind);
    ~TAdvisoryLock();
    TAdvisoryLock(const TAdvisoryLock &) = delete;
    TAdvisoryLock &operator=(const TAdvisoryLock &) = delete;

private:
    int file_ = -1;
};
