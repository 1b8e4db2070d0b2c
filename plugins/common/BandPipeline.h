// Finishing a picture band by band while its decoder goes on with the next:
// each band of stored rows is brought to sRGB and oriented (mirrored, or
// turned into the DIB), on worker threads. The work is done while the rows
// are still in the cache and beside the decode rather than after it, so that
// a picture with a profile or on its side costs little more than the decode.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DibBlocks.h"

class TRgbToSrgb;

class TBandPipeline {
public:
    // Dib is made in the picture's final shape (its sides swapped for a
    // quarter turn) and, like Colour (which may be null), outlives the
    // pipeline. Orientation is EXIF's 1 to 8; anything else leaves the rows
    // as stored.
    TBandPipeline(TDibBlocks &Dib, const TRgbToSrgb *Colour, int Orientation, uint32_t StoredWidth,
                  uint32_t StoredHeight);
    TBandPipeline(const TBandPipeline &) = delete;
    TBandPipeline &operator=(const TBandPipeline &) = delete;
    // Bands not yet finished are dropped: the decode failed.
    ~TBandPipeline();

    // Stored rows per band; bands start at multiples of it.
    uint32_t BandRows() const { return bandRows_; }
    // Where the decoder puts the stored rows of the band from First: the
    // DIB's own rows, in their upright places, or, for a quarter turn, rows
    // of the pipeline's once a worker is done with their last band.
    uint8_t **Band(uint32_t First);
    // The band's Count rows are decoded; they are finished on a worker.
    void Decoded(uint32_t First, uint32_t Count);
    // Returns once every band is finished; the calling thread lends a hand.
    void Finish();

private:
    struct TJob {
        uint32_t First;
        uint32_t Count;
        size_t Slot;
    };

    bool HasWork() const;
    void Run(const TJob &Job);
    // Takes the first band queued and finishes it, the lock released
    // meanwhile.
    void RunFirst(std::unique_lock<std::mutex> &Lock);
    void Work();
    void Stop() noexcept;

    TDibBlocks &dib_;
    const TRgbToSrgb *colour_;
    int orientation_;
    bool turns_;
    uint32_t storedWidth_;
    uint32_t storedHeight_;
    uint32_t bandRows_;
    // Without a quarter turn, every stored row's place in the DIB; with one,
    // a few bands of rows and their row pointers, one band per slot.
    std::vector<uint8_t *> rows_;
    std::unique_ptr<uint8_t[]> bands_;
    std::vector<bool> slotBusy_; // under mutex_
    size_t rowBytes_ = 0;

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<TJob> jobs_; // under mutex_, as are the two below
    size_t running_ = 0;
    bool quit_ = false;
};
