// Big blocks of pixels go back to the system on a thread of their own: giving
// back the tens of thousands of pages of a photograph takes tens of
// milliseconds, which the next picture need not wait for. Smaller blocks, and
// every block when no thread can be had, go back at once.
#pragma once

#include <cstddef>

// The size from which a block goes back in the background.
inline constexpr size_t BackgroundReleaseSize = size_t{4} << 20;

// Waits until every block handed over so far is back with the system.
void FinishPixelReleases();
