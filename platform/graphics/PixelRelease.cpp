/*
 * Moves the release of large blocks off the caller's thread. The deleter hands a block of at least
 * BackgroundReleaseSize to one detached worker, started on first need, and releases the block
 * itself when that fails or the block is smaller. FinishPixelReleases waits until the queue is
 * empty and no release is running.
 */
#include "platform/graphics/PixelRelease.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/graphics/PixelMemory.h"

namespace {

class TReleaser {
public:
    // False when there is no thread to release on.
    bool Hand(const TPixelMemoryDeleter &Deleter, uint8_t *P)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!started_) {
            try {
                std::thread([this] { Run(); }).detach();
            } catch (const std::system_error &) {
                // started_ stays false, so the next block tries again to start the worker.
                return false;
            }
            started_ = true;
        }
        queue_.emplace_back(Deleter, P);
        wake_.notify_all();
        return true;
    }

    void Finish()
    {
        std::unique_lock<std::mutex> guard(lock_);
        done_.wait(guard, [this] { return queue_.empty() && busy_ == 0; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return !queue_.empty(); });
            const auto [deleter, p] = queue_.front();
            queue_.pop_front();
            // Counted before unlocking; otherwise Finish could see an empty queue and return while
            // this block is still being released.
            ++busy_;
            guard.unlock();
            deleter.ReleaseNow(p);
            guard.lock();
            --busy_;
            done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::deque<std::pair<TPixelMemoryDeleter, uint8_t *>> queue_;
    int busy_ = 0;
    bool started_ = false;
};

// Never destroyed: blocks may still be on their way back while the program ends.
TReleaser &Releaser()
{
    static auto *releaser = new TReleaser;
    return *releaser;
}

} // namespace

void TPixelMemoryDeleter::operator()(uint8_t *P) const
{
    if (Size >= BackgroundReleaseSize && Releaser().Hand(*this, P))
        return;
    ReleaseNow(P);
}

void FinishPixelReleases()
{
    Releaser().Finish();
}
