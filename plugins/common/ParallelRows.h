// Work over the rows of a large picture split among a few threads: colour
// conversion and turning are each a pass over every pixel that a single core
// makes several times slower than the decode's own share.
#pragma once

#include <cstdint>
#include <functional>

// Beyond a few threads the passes are bound by memory, not by cores.
inline constexpr uint32_t MaxRowThreads = 8;

// Calls Work(First, Last) for consecutive ranges of rows that cover
// 0..Rows, each at least MinRows long, and returns when all are done. A
// picture too small to gain, or a thread that cannot start, runs on the
// calling thread.
void ForRowRanges(uint32_t Rows, uint32_t MinRows, const std::function<void(uint32_t First, uint32_t Last)> &Work);
