// Ownership of local-memory handles (the blocks that plug-ins hand back).
#pragma once

#include <spi.h>

// Owns one handle; frees it when replaced or destroyed.
class TLocalHandle {
public:
    TLocalHandle() = default;
    explicit TLocalHandle(HLOCAL H) : handle_(H) {}
    TLocalHandle(TLocalHandle &&Other) noexcept : handle_(Other.Release()) {}
    TLocalHandle &operator=(TLocalHandle &&Other) noexcept;
    TLocalHandle(const TLocalHandle &) = delete;
    TLocalHandle &operator=(const TLocalHandle &) = delete;
    ~TLocalHandle() { Reset(); }

    HLOCAL Get() const { return handle_; }
    HLOCAL *Address() { return &handle_; }
    HLOCAL Release();
    void Reset(HLOCAL H = nullptr);

private:
    HLOCAL handle_ = nullptr;
};
