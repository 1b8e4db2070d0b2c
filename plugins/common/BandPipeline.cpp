#include "BandPipeline.h"

#include <algorithm>
#include <system_error>

#include "ColorProfile.h"
#include "Orientation.h"
#include "ParallelRows.h"

namespace {

// A quarter turn copies whole cache lines of a band into each turned row
// (see TurnRows); other bands are kept short, so that the last one, which
// nothing overlaps, is soon done.
constexpr uint32_t TurnBandRows = 64;
constexpr uint32_t ColourBandRows = 16;
// Below this a picture is finished on the decoding thread, band by band.
constexpr uint64_t ThreadedPixels = uint64_t(1) << 18;

} // namespace

TBandPipeline::TBandPipeline(TDibBlocks &Dib, const TRgbToSrgb *Colour, int Orientation, uint32_t StoredWidth,
                             uint32_t StoredHeight)
    : dib_(Dib), colour_(Colour), orientation_(Orientation >= 1 && Orientation <= 8 ? Orientation : 1),
      turns_(SwapsSides(orientation_)), storedWidth_(StoredWidth), storedHeight_(StoredHeight),
      bandRows_(turns_ ? TurnBandRows : ColourBandRows)
{
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const bool threaded = HasWork() && uint64_t(StoredWidth) * StoredHeight >= ThreadedPixels;
    const uint32_t workers = threaded ? std::min(MaxRowThreads, cores) - 1 : 0;
    if (!turns_) {
        // Upside down (3 and 4), each row goes straight to its place.
        const bool flips = orientation_ == 3 || orientation_ == 4;
        rows_.resize(StoredHeight);
        for (uint32_t y = 0; y < StoredHeight; ++y)
            rows_[y] = Dib.Row(flips ? StoredHeight - 1 - y : y);
    } else {
        // One band being decoded, one for each worker, and one waiting.
        const size_t slots = size_t(workers) + 2;
        rowBytes_ = size_t(StoredWidth) * size_t(Dib.BitCount() / 8);
        bands_.reset(new uint8_t[slots * bandRows_ * rowBytes_]);
        rows_.resize(slots * bandRows_);
        for (size_t i = 0; i < rows_.size(); ++i)
            rows_[i] = bands_.get() + i * rowBytes_;
        slotBusy_.assign(slots, false);
    }
    try {
        for (uint32_t i = 0; i < workers; ++i)
            threads_.emplace_back(&TBandPipeline::Work, this);
    } catch (const std::system_error &) {
        // Fewer workers, or none: the decoding thread finishes the rest.
    } catch (...) {
        // The destructor does not run for a constructor that throws, and a
        // joinable thread must not be dropped.
        Stop();
        throw;
    }
}

TBandPipeline::~TBandPipeline()
{
    Stop();
}

void TBandPipeline::Stop() noexcept
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
    threads_.clear();
}

// A flip alone only places the rows; a mirror and a turn move pixels.
bool TBandPipeline::HasWork() const
{
    return colour_ != nullptr || (orientation_ != 1 && orientation_ != 4);
}

uint8_t **TBandPipeline::Band(uint32_t First)
{
    if (!turns_)
        return rows_.data() + First;
    const size_t slot = (First / bandRows_) % slotBusy_.size();
    std::unique_lock<std::mutex> lock(mutex_);
    // Without workers a band is finished as soon as it is decoded, so the
    // slot is free.
    done_.wait(lock, [&] { return !slotBusy_[slot]; });
    slotBusy_[slot] = true;
    return rows_.data() + slot * bandRows_;
}

void TBandPipeline::Decoded(uint32_t First, uint32_t Count)
{
    if (!HasWork())
        return;
    const TJob job = {First, Count, turns_ ? (First / bandRows_) % slotBusy_.size() : 0};
    if (threads_.empty()) {
        Run(job);
        if (turns_) {
            const std::lock_guard<std::mutex> lock(mutex_);
            slotBusy_[job.Slot] = false;
        }
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
    }
    wake_.notify_one();
}

void TBandPipeline::Finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!jobs_.empty())
        RunFirst(lock);
    done_.wait(lock, [this] { return running_ == 0; });
}

void TBandPipeline::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_)
            return;
        RunFirst(lock);
        done_.notify_all();
    }
}

void TBandPipeline::RunFirst(std::unique_lock<std::mutex> &Lock)
{
    const TJob job = jobs_.front();
    jobs_.pop_front();
    ++running_;
    Lock.unlock();
    Run(job);
    Lock.lock();
    --running_;
    if (turns_)
        slotBusy_[job.Slot] = false;
}

void TBandPipeline::Run(const TJob &Job)
{
    if (!turns_) {
        uint8_t *const *rows = rows_.data() + Job.First;
        // The band's rows lie in one run of the DIB, bottom-up or, flipped,
        // top-down.
        if (colour_ != nullptr)
            colour_->Convert(std::min(rows[0], rows[Job.Count - 1]), storedWidth_, Job.Count, dib_.Stride());
        if (orientation_ == 2 || orientation_ == 3)
            for (uint32_t i = 0; i < Job.Count; ++i)
                MirrorPixels(rows[i], storedWidth_, dib_.BitCount());
        return;
    }
    uint8_t *const *rows = rows_.data() + Job.Slot * bandRows_;
    if (colour_ != nullptr)
        colour_->Convert(rows[0], storedWidth_, Job.Count, rowBytes_);
    TurnRows(rows, Job.First, Job.Count, storedHeight_, orientation_, dib_);
}
