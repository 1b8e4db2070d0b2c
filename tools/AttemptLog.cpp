/*
 * Collects the attempts that a TSPIs object reports and turns them into text, either as messages
 * with a prefix or as records of separate fields. The constructor hooks into OnAttempt and Stop
 * unhooks, after which the collected list can still be read. Both texts leave out attempts whose
 * plug-in did not support the data.
 */
#include "tools/AttemptLog.h"

#include <algorithm>

#include "platform/rtl/FileNames.h"
#include "tools/Lines.h"

namespace {

// What the picture call of an attempt came to, in words.
std::string Meaning(const TSPIAttempt &Attempt)
{
    // Result 0 alone does not mean a picture: the call can succeed and still leave nothing that
    // could be decoded.
    if (Attempt.Result == 0 && !Attempt.Decoded)
        return "no picture in its blocks";
    return ResultMeaning(Attempt.Result);
}

} // namespace

TAttemptLog::TAttemptLog(TSPIs &SPIs) : spis_(&SPIs)
{
    // The handler captures this, so it must be gone before the log is. It also replaces any
    // handler set earlier.
    spis_->OnAttempt = [this](TObject *, const TSPIAttempt &Attempt) { attempts_.push_back(Attempt); };
}

TAttemptLog::~TAttemptLog()
{
    Stop();
}

void TAttemptLog::Stop()
{
    if (spis_ != nullptr)
        spis_->OnAttempt = nullptr;
    // Makes a second call harmless and lets the TSPIs object go before the log does, once Stop has
    // run.
    spis_ = nullptr;
}

bool TAttemptLog::Decoded() const
{
    return std::any_of(attempts_.begin(), attempts_.end(), [](const TSPIAttempt &A) { return A.Decoded; });
}

std::string TAttemptLog::Messages(const std::string &Prefix) const
{
    std::string out;
    for (const TSPIAttempt &a : attempts_) {
        if (!a.Supported)
            continue;
        // The name is read through ASPI now, not when the attempt was recorded, so the plug-in
        // object must still exist.
        std::string where = ExtractFileName(a.ASPI->FileName());
        if (a.Offset != 0)
            where += " at " + std::to_string(a.Offset);
        out += Prefix + Field(where + ": " + std::to_string(a.Result) + " (" + Meaning(a) + ")") + "\n";
    }
    return out;
}

std::string TAttemptLog::Records() const
{
    std::string out;
    for (const TSPIAttempt &a : attempts_)
        if (a.Supported)
            out += Line({"attempt", a.ASPI->FileName(), std::to_string(a.Offset), std::to_string(a.Result), Meaning(a)});
    return out;
}

// Susie's result codes; the host itself only tells 0 from the rest.
std::string ResultMeaning(int32_t Result)
{
    switch (Result) {
    case 0: return "success";
    case -1: return "not implemented";
    case 1: return "aborted by the callback";
    case 2: return "unknown format";
    case 3: return "broken data";
    case 4: return "out of memory";
    case 5: return "memory error";
    case 6: return "read error";
    case 8: return "internal error";
    default: return "unknown result";
    }
}
