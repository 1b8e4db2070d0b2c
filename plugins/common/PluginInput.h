// The picture data a call names: a file from a byte offset (flag 0) or a
// block of memory (flag 1), seen as one run of bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TPluginInput {
public:
    // SPI_SUCCESS, or the result code the export returns.
    int32_t Open(const char *Buf, intptr_t Len, uint32_t Flag);

    const uint8_t *Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    int32_t ReadFile(const char *FileName, intptr_t Offset);

    std::unique_ptr<uint8_t[]> file_;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};
