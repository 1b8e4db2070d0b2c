/*
 * Finds the orientation in the first directory of a TIFF structure: the first two bytes give the
 * byte order, the offset at byte 4 leads to the directory, and its 12-byte entries are searched in
 * turn. Whatever does not fit ends in 1, the upright orientation. TTiffReader's U16 and U32 check
 * no bounds, so Has must have covered the bytes before they are read.
 */
#include "Exif.h"

#include <cstring>

namespace {

constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t ShortType = 3;

class TTiffReader {
public:
    TTiffReader(const uint8_t *Data, size_t Size, bool Big) : data_(Data), size_(Size), big_(Big) {}

    // Compares Count with what is left instead of adding it to At, a sum that could wrap.
    bool Has(size_t At, size_t Count) const { return At <= size_ && Count <= size_ - At; }
    uint16_t U16(size_t At) const
    {
        return big_ ? uint16_t(data_[At] << 8 | data_[At + 1]) : uint16_t(data_[At + 1] << 8 | data_[At]);
    }
    uint32_t U32(size_t At) const
    {
        return big_ ? uint32_t(U16(At)) << 16 | U16(At + 2) : uint32_t(U16(At + 2)) << 16 | U16(At);
    }

private:
    const uint8_t *data_;
    size_t size_;
    bool big_;
};

} // namespace

int ExifOrientation(const uint8_t *Data, size_t Size)
{
    if (Data == nullptr)
        return 1;
    if (Size >= 6 && std::memcmp(Data, "Exif\0\0", 6) == 0) {
        Data += 6;
        Size -= 6;
    }
    if (Size < 8)
        return 1;
    const bool big = Data[0] == 'M' && Data[1] == 'M';
    if (!big && !(Data[0] == 'I' && Data[1] == 'I'))
        return 1;
    const TTiffReader tiff(Data, Size, big);
    if (tiff.U16(2) != 42)
        return 1;
    const size_t ifd = tiff.U32(4);
    if (!tiff.Has(ifd, 2))
        return 1;
    const uint16_t count = tiff.U16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + size_t(i) * 12;
        if (!tiff.Has(entry, 12))
            return 1;
        if (tiff.U16(entry) != OrientationTag)
            continue;
        if (tiff.U16(entry + 2) != ShortType || tiff.U32(entry + 4) < 1)
            return 1;
        // A single SHORT fills the first two of the four value bytes in either byte order.
        const uint16_t value = tiff.U16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}
