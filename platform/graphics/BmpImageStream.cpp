/*
 * Serves reads and writes over an image laid out as an optional head followed by one pixel block,
 * with one position shared by Read, Write and Seek. Both copy part by part through Locate, which
 * maps a position to an address and the bytes left there. Once ReleaseMemory succeeds, size and
 * capacity are 0 and neither moves any bytes.
 */
#include "platform/graphics/BmpImageStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

TBmpImageStream::TBmpImageStream(int64_t Capacity)
    : memory_(AllocatePixelMemory(static_cast<size_t>(std::max<int64_t>(Capacity, 0)))),
      capacity_(std::max<int64_t>(Capacity, 0))
{
}

TBmpImageStream::TBmpImageStream(std::vector<uint8_t> Head, TPixelMemory Rows, int64_t RowsSize)
    : head_(std::move(Head)), memory_(std::move(Rows))
{
    // Without a block no rows are counted, whatever RowsSize says, so the size never covers bytes
    // that do not exist.
    const int64_t rows = memory_ != nullptr ? std::max<int64_t>(RowsSize, 0) : 0;
    capacity_ = size_ = static_cast<int64_t>(head_.size()) + rows;
}

uint8_t *TBmpImageStream::Locate(int64_t Position, int64_t &Run) const
{
    const auto head = static_cast<int64_t>(head_.size());
    if (Position < head) {
        Run = head - Position;
        return const_cast<uint8_t *>(head_.data()) + Position;
    }
    Run = capacity_ - Position;
    return memory_.get() + (Position - head);
}

int64_t TBmpImageStream::Read(void *Buffer, int64_t Count)
{
    auto *out = static_cast<uint8_t *>(Buffer);
    int64_t done = 0;
    while (done < Count && position_ >= 0 && position_ < size_) {
        int64_t run = 0;
        const uint8_t *from = Locate(position_, run);
        // A read across the seam takes two rounds: with a 54-byte head, 10 bytes from position 50
        // come as 4 and then 6.
        const int64_t n = std::min({Count - done, run, size_ - position_});
        std::memcpy(out + done, from, static_cast<size_t>(n));
        done += n;
        position_ += n;
    }
    return done;
}

int64_t TBmpImageStream::Write(const void *Buffer, int64_t Count)
{
    const auto *in = static_cast<const uint8_t *>(Buffer);
    int64_t done = 0;
    while (done < Count && position_ >= 0 && position_ < capacity_) {
        int64_t run = 0;
        uint8_t *to = Locate(position_, run);
        const int64_t n = std::min(Count - done, run);
        std::memcpy(to, in + done, static_cast<size_t>(n));
        done += n;
        position_ += n;
        size_ = std::max(size_, position_);
    }
    return done;
}

int64_t TBmpImageStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    // The result is not clamped; Read and Write check the position themselves and move nothing
    // when it is out of range.
    switch (Origin) {
    case TSeekOrigin::soBeginning: position_ = Offset; break;
    case TSeekOrigin::soCurrent: position_ += Offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + Offset; break;
    }
    return position_;
}

const uint8_t *TBmpImageStream::Memory() const
{
    return head_.empty() ? memory_.get() : memory_ == nullptr ? head_.data() : nullptr;
}

TPixelMemory TBmpImageStream::ReleaseMemory(int64_t At, int64_t Count, uint8_t *&Address)
{
    const auto head = static_cast<int64_t>(head_.size());
    // Comparing Count with size_ - At, after At is known to be within the size, avoids an
    // overflowing At + Count.
    if (memory_ == nullptr || At < head || Count < 0 || At > size_ || Count > size_ - At)
        return nullptr;
    Address = memory_.get() + (At - head);
    head_.clear();
    capacity_ = size_ = position_ = 0;
    return std::move(memory_);
}
