/*
 * Reads a C file to its end into memory and then serves those bytes as a seekable, read-only
 * stream. All input happens in the constructor; afterwards Read and Seek only move position_ over
 * data_.
 */
#include "tools/PipeStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "tools/ToolError.h"

TPipeStream::TPipeStream(std::FILE *File, int64_t MaxSize)
{
    constexpr size_t chunk = size_t{1} << 20;
    for (;;) {
        size_t used = data_.size();
        // Testing before each further chunk keeps an endless input from growing data_ more than
        // one chunk past MaxSize. The test after the loop covers the last, short chunk.
        if (static_cast<int64_t>(used) > MaxSize)
            throw EToolError(Format("The input is larger than %lld bytes", static_cast<long long>(MaxSize)));
        data_.resize(used + chunk);
        size_t n = std::fread(data_.data() + used, 1, chunk, File);
        data_.resize(used + n);
        if (n < chunk) {
            if (std::ferror(File))
                throw EReadError(Format("Cannot read the standard input. %s", std::strerror(errno)));
            break;
        }
    }
    if (static_cast<int64_t>(data_.size()) > MaxSize)
        throw EToolError(Format("The input is larger than %lld bytes", static_cast<long long>(MaxSize)));
}

int64_t TPipeStream::Read(void *Buffer, int64_t Count)
{
    int64_t size = Size();
    if (Count <= 0 || position_ < 0 || position_ >= size)
        return 0;
    int64_t n = std::min(Count, size - position_);
    std::memcpy(Buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TPipeStream::Write(const void *, int64_t)
{
    return 0;
}

int64_t TPipeStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? position_ : Size();
    int64_t target = 0;
    // A target past the end is accepted, and Read then returns 0. With 10 bytes held, offset -4
    // from the end gives 6; offset -11 gives -1 and leaves the position alone.
    if (__builtin_add_overflow(base, Offset, &target) || target < 0)
        return -1;
    position_ = target;
    return position_;
}
