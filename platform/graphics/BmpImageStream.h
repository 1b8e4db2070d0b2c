// A memory stream of fixed capacity for the BMP image of a decoded picture.
// Its block comes from the platform's pixel memory, which asks for huge pages,
// so that writing a picture-sized image costs a few page faults, not tens of
// thousands. A bitmap that reads the image may take the block over instead of
// copying the rows out of it.
#pragma once

#include <cstdint>

#include "platform/graphics/PixelMemory.h"
#include "platform/rtl/Stream.h"

class TBmpImageStream : public TStream {
    LUMORA_CLASS(TBmpImageStream, TStream)
public:
    // EOutOfMemory when the block cannot be had.
    explicit TBmpImageStream(int64_t Capacity);

    int64_t Read(void *Buffer, int64_t Count) override;
    // Never writes past the capacity: WriteBuffer raises there.
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return size_; }

    const uint8_t *Memory() const { return memory_.get(); }
    // Gives the block up; the stream is empty afterwards.
    TPixelMemory ReleaseMemory();

private:
    TPixelMemory memory_;
    int64_t capacity_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
