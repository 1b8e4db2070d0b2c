// A TIFF held in memory, opened through libtiff's client interface. Each
// handle keeps its own read position, so that several may read one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <tiffio.h>

struct TMemoryFile {
    const uint8_t *Data;
    size_t Size;
    uint64_t Position = 0;
};

struct TTiffCloser {
    void operator()(TIFF *Tiff) const { TIFFClose(Tiff); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// The file's first directory, or none when libtiff cannot read it. File must
// outlive the handle. libtiff's messages go nowhere: the result code is the
// report.
TTiffHandle OpenTiff(TMemoryFile &File);
