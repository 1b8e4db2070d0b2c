// Rows of a raster done in bands on a few threads, for the passes over big
// pictures that are bound by memory: each band reads only what all share and
// writes only its own rows.
#pragma once

#include <cstdint>
#include <functional>

// The threads worth starting for a pass over Pixels pixels, at most Most:
// one for a small picture, where starting threads costs more than it saves.
unsigned BandThreads(int64_t Pixels, unsigned Most);
// Band(First, Last) for Threads bands of rows 0 .. Rows-1, the last on the
// calling thread, and any band that gets no thread of its own. The first
// exception a band throws is thrown again once every band is done.
void ForRowBands(int64_t Rows, unsigned Threads, const std::function<void(int64_t First, int64_t Last)> &Band);
