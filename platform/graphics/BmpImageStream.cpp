#include "platform/graphics/BmpImageStream.h"

#include <algorithm>
#include <cstring>

TBmpImageStream::TBmpImageStream(int64_t Capacity)
    : memory_(AllocatePixelMemory(static_cast<size_t>(std::max<int64_t>(Capacity, 0)))),
      capacity_(std::max<int64_t>(Capacity, 0))
{
}

int64_t TBmpImageStream::Read(void *Buffer, int64_t Count)
{
    if (Count <= 0 || position_ < 0 || position_ >= size_)
        return 0;
    const int64_t n = std::min(Count, size_ - position_);
    std::memcpy(Buffer, memory_.get() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TBmpImageStream::Write(const void *Buffer, int64_t Count)
{
    if (Count <= 0 || position_ < 0 || position_ >= capacity_)
        return 0;
    const int64_t n = std::min(Count, capacity_ - position_);
    std::memcpy(memory_.get() + position_, Buffer, static_cast<size_t>(n));
    position_ += n;
    size_ = std::max(size_, position_);
    return n;
}

int64_t TBmpImageStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    switch (Origin) {
    case TSeekOrigin::soBeginning: position_ = Offset; break;
    case TSeekOrigin::soCurrent: position_ += Offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + Offset; break;
    }
    return position_;
}

TPixelMemory TBmpImageStream::ReleaseMemory()
{
    capacity_ = size_ = position_ = 0;
    return std::move(memory_);
}
