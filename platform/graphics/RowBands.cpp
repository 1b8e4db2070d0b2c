#include "platform/graphics/RowBands.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

unsigned BandThreads(int64_t Pixels, unsigned Most)
{
    return Pixels < (int64_t{1} << 22) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, std::max(Most, 1u));
}

void ForRowBands(int64_t Rows, unsigned Threads, const std::function<void(int64_t First, int64_t Last)> &Band)
{
    Threads = std::max(Threads, 1u);
    std::vector<std::exception_ptr> errors(Threads);
    // Room for every thread first: a joinable thread dropped by an exception
    // would end the program.
    std::vector<std::thread> workers;
    workers.reserve(Threads);
    for (unsigned t = 0; t < Threads; ++t) {
        const int64_t first = Rows * t / Threads, last = Rows * (t + 1) / Threads;
        auto band = [&, t, first, last] {
            try {
                Band(first, last);
            } catch (...) {
                errors[t] = std::current_exception();
            }
        };
        if (t + 1 == Threads) {
            band();
            continue;
        }
        try {
            workers.emplace_back(band);
        } catch (const std::system_error &) {
            band();   // no thread to be had: this one does the band
        }
    }
    for (std::thread &w : workers)
        w.join();
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}
