// The attempts of one decode as the collection reports them, for the tool to
// say why a picture "could not decode": which plug-in answered what.
#pragma once

#include <string>
#include <vector>

#include "plugin/SPIs.h"

class TAttemptLog {
public:
    // Listens to SPIs until destroyed or Stop.
    explicit TAttemptLog(TSPIs &SPIs);
    ~TAttemptLog();
    TAttemptLog(const TAttemptLog &) = delete;
    TAttemptLog &operator=(const TAttemptLog &) = delete;

    void Stop();
    const std::vector<TSPIAttempt> &Attempts() const { return attempts_; }
    bool Decoded() const;
    // One line per attempt whose plug-in took the head, such as
    // "ifjpeg.spi: 3 (broken data)", each after Prefix; an attempt 128 bytes
    // on says "ifjpeg.spi at 128". A refused head has its IsSupported record.
    std::string Messages(const std::string &Prefix) const;
    // The same as attempt<TAB>FILENAME<TAB>OFFSET<TAB>RESULT<TAB>MEANING.
    std::string Records() const;

private:
    TSPIs *spis_;
    std::vector<TSPIAttempt> attempts_;
};

// What a plug-in's result code means, in words: "broken data" for 3.
std::string ResultMeaning(int32_t Result);
