/*
 * Thins the decoder's reports down to a bounded number of host calls.
 */
#include "Progress.h"

static constexpr int32_t StepsPerDecode = 50;

bool TProgress::Start(int32_t Denom)
{
    denom_ = Denom > 0 ? Denom : 1;
    step_ = denom_ / StepsPerDecode > 0 ? denom_ / StepsPerDecode : 1;
    last_ = -1;
    next_ = 0;
    return Call(0);
}

bool TProgress::Call(int64_t Num)
{
    if (Num < 0)
        Num = 0;
    if (Num > denom_)
        Num = denom_;
    // A number already told is not sent again, so Finish after a full Report stays silent.
    if (Num <= last_)
        return true;
    last_ = Num;
    next_ = Num + step_;
    if (callback_ == nullptr)
        return true;
    return callback_(static_cast<int32_t>(Num), denom_, userData_) == 0;
}
