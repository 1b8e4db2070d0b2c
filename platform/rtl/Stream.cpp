/*
 * Builds the whole-buffer transfers and copying on the virtual Read, Write and Seek, and
 * implements the stream held in memory. That stream owns one realloc block, where size_ counts the
 * content and capacity_ the allocation. Its position may lie past the end or below zero, so Read
 * and Write check it before touching the block.
 */
#include "Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Exception.h"
#include "Text.h"

int64_t TStream::Size()
{
    // Measures by seeking to the end, then puts the position back.
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void *Buffer, int64_t Count)
{
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void *Buffer, int64_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream &Source, int64_t Count)
{
    // Only a zero Count rewinds Source; any other copy starts at its current position.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    const int64_t chunk = 1 << 16;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);
    int64_t done = 0;
    while (done < Count) {
        int64_t n = std::min(chunk, Count - done);
        Source.ReadBuffer(buffer.get(), n);
        WriteBuffer(buffer.get(), n);
        done += n;
    }
    return done;
}

TMemoryStream::~TMemoryStream()
{
    std::free(memory_);
}

void TMemoryStream::Reserve(int64_t Capacity)
{
    if (Capacity <= capacity_)
        return;
    // Growing by half keeps repeated small writes from reallocating each time: at capacity 1000, a
    // request for 1001 gets 1500. If that fails, the exact size is tried.
    int64_t grown = std::max(Capacity, capacity_ + capacity_ / 2);
    void *p = std::realloc(memory_, static_cast<size_t>(grown));
    if (p == nullptr) {
        p = std::realloc(memory_, static_cast<size_t>(Capacity));
        grown = Capacity;
    }
    if (p == nullptr)
        throw EOutOfMemory("Out of memory");
    // Assigned only after success, since a failed realloc leaves the old block valid and still
    // owned.
    memory_ = static_cast<uint8_t *>(p);
    capacity_ = grown;
}

int64_t TMemoryStream::Read(void *Buffer, int64_t Count)
{
    if (Count <= 0 || position_ < 0 || position_ >= size_)
        return 0;
    int64_t n = std::min(Count, size_ - position_);
    std::memcpy(Buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void *Buffer, int64_t Count)
{
    // Compared by subtraction because position_ + Count could overflow.
    if (Count <= 0 || position_ < 0 || Count > INT64_MAX - position_)
        return 0;
    int64_t end = position_ + Count;
    if (end > capacity_)
        Reserve(end);
    // A seek past the end leaves a gap that may hold stale bytes: with size 10 and position 15,
    // bytes 10 to 14 are cleared.
    if (position_ > size_)
        std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
    std::memcpy(memory_ + position_, Buffer, static_cast<size_t>(Count));
    position_ = end;
    size_ = std::max(size_, end);
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? position_ : size_;
    int64_t target = 0;
    // On overflow the position stays where it was.
    if (!__builtin_add_overflow(base, Offset, &target))
        position_ = target;
    return position_;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0)
        NewSize = 0;
    // An exact reservation: a stream sized up front never holds slack.
    if (NewSize > capacity_) {
        void *p = std::realloc(memory_, static_cast<size_t>(NewSize));
        if (p == nullptr)
            throw EOutOfMemory("Out of memory");
        memory_ = static_cast<uint8_t *>(p);
        capacity_ = NewSize;
    }
    if (NewSize > size_)
        std::memset(memory_ + size_, 0, static_cast<size_t>(NewSize - size_));
    size_ = NewSize;
    if (position_ > size_)
        position_ = size_;
}

void TMemoryStream::Clear()
{
    std::free(memory_);
    memory_ = nullptr;
    size_ = capacity_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream &Stream)
{
    // Loading from itself keeps the content and only rewinds.
    if (&Stream == this) {
        position_ = 0;
        return;
    }
    Stream.SetPosition(0);
    int64_t count = Stream.Size();
    // The old content is given up before reading, so a failed read does not restore it.
    SetSize(count);
    if (count != 0)
        Stream.ReadBuffer(memory_, count);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string &FileName)
{
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream &Stream)
{
    // Writes all the content whatever position_ is, and leaves position_ unchanged.
    Stream.WriteBuffer(memory_, size_);
}
