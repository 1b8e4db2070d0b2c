// A memory stream of fixed capacity for the BMP image of a decoded picture.
// Its block comes from the platform's pixel memory, which asks for huge pages,
// so that writing a picture-sized image costs a few page faults, not tens of
// thousands. It may also be made of the image's head and a block that already
// holds the rows, so that the rows are never copied at all. A bitmap that
// reads the image may take the block over instead of copying the rows out.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/PixelMemory.h"
#include "platform/rtl/Stream.h"

class TBmpImageStream : public TStream {
    LUMORA_CLASS(TBmpImageStream, TStream)
public:
    // EOutOfMemory when the block cannot be had.
    explicit TBmpImageStream(int64_t Capacity);
    // The image Head followed by the first RowsSize bytes of Rows, which the
    // stream takes over; Rows holds at least that many.
    TBmpImageStream(std::vector<uint8_t> Head, TPixelMemory Rows, int64_t RowsSize);

    int64_t Read(void *Buffer, int64_t Count) override;
    // Never writes past the capacity: WriteBuffer raises there.
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return size_; }

    // The whole image in one run; none when it lies in two parts.
    const uint8_t *Memory() const;
    // Gives up the block that holds bytes At .. At+Count-1 of the image in one
    // run, with Address set to byte At; the stream is empty afterwards. None,
    // and the stream unchanged, when no block holds them all.
    TPixelMemory ReleaseMemory(int64_t At, int64_t Count, uint8_t *&Address);

private:
    // Where byte Position lies and how many bytes of the same part follow it.
    uint8_t *Locate(int64_t Position, int64_t &Run) const;

    std::vector<uint8_t> head_;
    TPixelMemory memory_;   // the bytes after the head
    int64_t capacity_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
