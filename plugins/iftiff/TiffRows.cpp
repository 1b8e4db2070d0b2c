/*
 * Reads a band of scanlines into one buffer per plane. Open must succeed before Read and Row are
 * used: it borrows First for plane 0, opens another handle over the same bytes for each further
 * plane, and sizes the buffers for BandRows rows. Read fills them from the start each time, so Row
 * shows the latest band only.
 */
#include "TiffRows.h"

#include <new>

#include "plugins/common/DibBlocks.h"

bool TTiffRows::Open(TIFF *First, const TMemoryFile &File, int Planes, uint32_t BandRows)
{
    planes_.clear();
    planes_.resize(size_t(Planes));
    for (int p = 0; p < Planes; ++p) {
        TPlane &plane = planes_[size_t(p)];
        if (p == 0) {
            plane.Tiff = First;
        } else {
            // The handle keeps this object's address, hence the heap; Own is declared after File
            // and so closes first.
            plane.File = std::make_unique<TMemoryFile>(TMemoryFile{File.Data, File.Size, 0});
            plane.Own = OpenTiff(*plane.File);
            plane.Tiff = plane.Own.get();
            if (plane.Tiff == nullptr)
                return false;
        }
        // A file may claim any number of samples; no band may outgrow the DIB bound.
        plane.RowBytes = TIFFScanlineSize(plane.Tiff);
        if (plane.RowBytes <= 0 || uint64_t(plane.RowBytes) * BandRows > MaxDibBits)
            return false;
        plane.Rows.reset(new (std::nothrow) uint8_t[size_t(plane.RowBytes) * BandRows]);
        if (!plane.Rows)
            return false;
    }
    return true;
}

bool TTiffRows::Read(uint32_t Top, uint32_t Rows)
{
    for (size_t p = 0; p < planes_.size(); ++p) {
        const TPlane &plane = planes_[p];
        for (uint32_t r = 0; r < Rows; ++r)
            if (TIFFReadScanline(plane.Tiff, plane.Rows.get() + size_t(r) * size_t(plane.RowBytes), Top + r,
                                 uint16_t(p)) < 0)
                return false;
    }
    return true;
}

uint8_t *TTiffRows::Row(int Plane, uint32_t R) const
{
    // ReadBand asks for four planes whatever the file has.
    const TPlane &plane = planes_[size_t(Plane) < planes_.size() ? size_t(Plane) : 0];
    return plane.Rows.get() + size_t(R) * size_t(plane.RowBytes);
}
