// A picture's rows read in order through libtiff's scanline interface, a band
// at a time, so that a strip of any height costs no more than the band. Each
// plane of a planar file has a handle of its own: one handle moving between
// planes would decode each plane's strip from its start for every row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TiffFile.h"

class TTiffRows {
public:
    // First reads plane 0 and stays the caller's; Planes is 1 for a file whose
    // samples are interleaved. False when a handle or a buffer cannot be had.
    bool Open(TIFF *First, const TMemoryFile &File, int Planes, uint32_t BandRows);
    // Reads rows Top .. Top + Rows - 1 (Rows at most the band), each plane's
    // rows one after the other in its buffer; false when the data is broken.
    bool Read(uint32_t Top, uint32_t Rows);
    // Row R of the band in Plane's buffer; plane 0's for a plane the file
    // does not have.
    uint8_t *Row(int Plane, uint32_t R) const;

private:
    struct TPlane {
        TIFF *Tiff = nullptr;
        std::unique_ptr<TMemoryFile> File; // for the plane's own handle
        TTiffHandle Own;
        tmsize_t RowBytes = 0;
        std::unique_ptr<uint8_t[]> Rows;
    };
    std::vector<TPlane> planes_;
};
