/*
 * Starts a thread for each range after the first, works the first on the caller's thread and joins
 * the rest, so Work must bear concurrent calls.
 */
#include "ParallelRows.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Every thread started is joined, whatever is thrown meanwhile.
struct TJoiner {
    std::vector<std::thread> &Threads;
    ~TJoiner()
    {
        for (std::thread &thread : Threads)
            thread.join();
    }
};

} // namespace

void ForRowRanges(uint32_t Rows, uint32_t MinRows, const std::function<void(uint32_t, uint32_t)> &Work)
{
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const uint32_t parts = std::max(1u, std::min({MaxRowThreads, cores, Rows / std::max(1u, MinRows)}));
    // Rounded up to cover every row: 1001 rows in 8 parts give steps of 126.
    const uint32_t step = (Rows + parts - 1) / parts;
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    // Declared after threads, so it joins them before the vector destroys them, which would
    // otherwise end the process.
    const TJoiner joiner{threads};
    uint32_t first = step;
    try {
        for (; first < Rows; first += step)
            threads.emplace_back(std::cref(Work), first, std::min(Rows, first + step));
    } catch (const std::system_error &) {
        // What did not get a thread is done here.
        for (uint32_t rest = first; rest < Rows; rest += step)
            Work(rest, std::min(Rows, rest + step));
    }
    Work(0, std::min(Rows, step));
}
