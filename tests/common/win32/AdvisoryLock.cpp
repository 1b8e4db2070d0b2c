/*
 * Refuses a lock by throwing, so a test asks Supported before it constructs one.
 */
#include "tests/common/AdvisoryLock.h"

#include <stdexcept>

bool TAdvisoryLock::Supported()
{
    return false;
}

TAdvisoryLock::TAdvisoryLock(const std::string &Path, TLockKind)
{
    throw std::runtime_error("no advisory lock on " + Path + ": Windows has none");
}

TAdvisoryLock::~TAdvisoryLock() = default;
