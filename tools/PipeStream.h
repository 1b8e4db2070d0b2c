// A stream over data that can be read only once, such as standard input from
// a pipe: it takes the whole input at construction and then reads and seeks
// within it. It is not a memory stream, so a decode copies it as it would any
// other stream.
#pragma once

#include <cstdio>
#include <vector>

#include "platform/rtl/Stream.h"

class TPipeStream : public TStream {
    LUMORA_CLASS(TPipeStream, TStream)
public:
    // Reads File to its end. Raises EReadError when reading fails and
    // EToolError for more than MaxSize bytes.
    TPipeStream(std::FILE *File, int64_t MaxSize);

    int64_t Read(void *Buffer, int64_t Count) override;
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};
