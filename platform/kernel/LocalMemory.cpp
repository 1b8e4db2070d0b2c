/*
 * Implements the transfer and replacement of an owned local-memory handle.
 */
#include "LocalMemory.h"

TLocalHandle &TLocalHandle::operator=(TLocalHandle &&Other) noexcept
{
    if (this != &Other)
        Reset(Other.Release());
    return *this;
}

HLOCAL TLocalHandle::Release()
{
    HLOCAL h = handle_;
    handle_ = nullptr;
    return h;
}

void TLocalHandle::Reset(HLOCAL H)
{
    // The new handle is stored before the old one is freed; resetting to the handle already held
    // frees nothing.
    HLOCAL old = handle_;
    handle_ = H;
    if (old != nullptr && old != H)
        LocalFree(old);
}
