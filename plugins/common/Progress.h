// The host's progress callback, called at the start, about every two percent
// of the way and at the end, so that a slow callback cannot slow the decode.
#pragma once

#include <spi.h>

#include <cstdint>

class TProgress {
public:
    TProgress(SPI_PROGRESS Callback, intptr_t UserData) : callback_(Callback), userData_(UserData) {}

    // Reports 0 of Denom; false when the host asks to stop.
    bool Start(int32_t Denom);
    // Num is clamped to 0..Denom and never goes back; false when the host
    // asks to stop.
    bool Report(int64_t Num)
    {
        return Num < next_ || Call(Num);
    }
    bool Finish() { return Call(denom_); }

private:
    bool Call(int64_t Num);

    SPI_PROGRESS callback_;
    intptr_t userData_;
    int32_t denom_ = 1;
    int32_t step_ = 1;
    int64_t last_ = -1;
    int64_t next_ = 0;
};
