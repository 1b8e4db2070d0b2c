/*
 * Serves libtiff's client callbacks from a block of memory, so that a TIFF is read without a file.
 * OpenTiff passes the TMemoryFile as the client handle, and the callbacks that need it cast it
 * back to reach its Data, Size and Position. Access is read-only: writes fail, and closing or
 * unmapping frees nothing, since the bytes belong to the caller.
 */
#include "TiffFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// No single buffer of libtiff's may be larger than the DIB bound.
constexpr tmsize_t MaxSingleAllocation = tmsize_t(1) << 30;

TMemoryFile *FileOf(thandle_t Handle)
{
    return static_cast<TMemoryFile *>(Handle);
}

tmsize_t OnRead(thandle_t Handle, void *Buffer, tmsize_t Bytes)
{
    TMemoryFile *file = FileOf(Handle);
    if (Bytes < 0)
        return -1;
    // OnSeek may leave Position past the end, so this test must precede the subtraction below,
    // which would wrap to a huge count. With Size 100 and Position 90, a request for 20 bytes
    // yields 10 and the next yields 0.
    if (file->Position >= file->Size)
        return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(Bytes), file->Size - file->Position);
    std::memcpy(Buffer, file->Data + file->Position, size_t(count));
    file->Position += count;
    return tmsize_t(count);
}

tmsize_t OnWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t OnSeek(thandle_t Handle, toff_t Offset, int Whence)
{
    TMemoryFile *file = FileOf(Handle);
    // Offsets relative to the current position or the end come as unsigned
    // values that wrap, so the sum wraps the same way.
    switch (Whence) {
    case SEEK_SET:
        file->Position = Offset;
        break;
    case SEEK_CUR:
        file->Position += Offset;
        break;
    case SEEK_END:
        file->Position = file->Size + Offset;
        break;
    default:
        return toff_t(-1);
    }
    return file->Position;
}

int OnClose(thandle_t)
{
    return 0;
}

toff_t OnSize(thandle_t Handle)
{
    return FileOf(Handle)->Size;
}

// Mapping lets libtiff read strips in place.
int OnMap(thandle_t Handle, void **Base, toff_t *Size)
{
    *Base = const_cast<uint8_t *>(FileOf(Handle)->Data);
    *Size = FileOf(Handle)->Size;
    return 1;
}

void OnUnmap(thandle_t, void *, toff_t) {}

int OnMessage(TIFF *, void *, const char *, const char *, va_list)
{
    // Nonzero tells libtiff the message is dealt with, so its global handlers stay silent.
    return 1;
}

struct TOptionsDeleter {
    void operator()(TIFFOpenOptions *Options) const { TIFFOpenOptionsFree(Options); }
};

} // namespace

TTiffHandle OpenTiff(TMemoryFile &File)
{
    std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnMessage, nullptr);
    return TTiffHandle(TIFFClientOpenExt("memory", "r", &File, OnRead, OnWrite, OnSeek, OnClose, OnSize, OnMap,
                                         OnUnmap, options.get()));
}
