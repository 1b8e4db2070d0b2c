/*
 * Makes one run of bytes out of either kind of input. Memory is only borrowed, so the caller's
 * block must outlive the use of Data(); a file is read whole from its offset into file_, which the
 * object owns. data_ and size_ are set last, on success.
 */
#include "PluginInput.h"

#include <spi.h>

#include <cstdio>
#include <filesystem>
#include <new>

// Beyond what any picture within the DIB bound needs; a larger file is not
// read into memory on a plug-in's say-so.
static constexpr uint64_t MaxInputBytes = uint64_t(2) << 30;

namespace {
struct TFileCloser {
    void operator()(std::FILE *File) const { std::fclose(File); }
};
}

int32_t TPluginInput::Open(const char *Buf, intptr_t Len, uint32_t Flag)
{
    if (Buf == nullptr)
        return SPI_READ_ERROR;
    // The low three bits choose the input; the others are ignored.
    switch (Flag & 7u) {
    case SPI_INPUT_FILE:
        return ReadFile(Buf, Len);
    case SPI_INPUT_MEMORY:
        // Len is a byte count here, but a file offset above.
        if (Len < 0)
            return SPI_READ_ERROR;
        data_ = reinterpret_cast<const uint8_t *>(Buf);
        size_ = static_cast<size_t>(Len);
        return SPI_SUCCESS;
    default:
        return SPI_NOT_IMPLEMENTED;
    }
}

int32_t TPluginInput::ReadFile(const char *FileName, intptr_t Offset)
{
    // A folder or a device has no size to read up to.
    std::error_code error;
    if (Offset < 0 || !std::filesystem::is_regular_file(FileName, error))
        return SPI_READ_ERROR;
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(FileName, "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return SPI_READ_ERROR;
    const long end = std::ftell(file.get());
    if (end < 0)
        return SPI_READ_ERROR;
    // An offset at or past the end is not an error but empty input, which the caller's signature
    // check then refuses.
    if (static_cast<uint64_t>(end) <= static_cast<uint64_t>(Offset)) {
        data_ = nullptr;
        size_ = 0;
        return SPI_SUCCESS;
    }
    const uint64_t size = static_cast<uint64_t>(end) - static_cast<uint64_t>(Offset);
    if (size > MaxInputBytes)
        return SPI_NO_MEMORY;
    if (std::fseek(file.get(), static_cast<long>(Offset), SEEK_SET) != 0)
        return SPI_READ_ERROR;
    // Not cleared, since fread must fill all size bytes or the call fails.
    file_.reset(new (std::nothrow) uint8_t[size]);
    if (!file_)
        return SPI_NO_MEMORY;
    if (std::fread(file_.get(), 1, size, file.get()) != size)
        return SPI_READ_ERROR;
    data_ = file_.get();
    size_ = static_cast<size_t>(size);
    return SPI_SUCCESS;
}
