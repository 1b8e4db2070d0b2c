/*
 * Looks for one of the caller's brands in the ftyp box at the start of the data.
 */
#include "FileType.h"

#include <algorithm>
#include <cstring>

bool HasBrand(const uint8_t *Head, const char *const *Brands, size_t BrandCount)
{
    if (std::memcmp(Head + 4, "ftyp", 4) != 0)
        return false;
    const uint32_t boxSize = uint32_t(Head[0]) << 24 | uint32_t(Head[1]) << 16 | uint32_t(Head[2]) << 8 | Head[3];
    if (boxSize < 16)
        return false;
    // A box of 24 bytes has brands at 8, 16 and 20; a longer one is read up to the head's end.
    const size_t end = std::min<size_t>(boxSize, FileTypeHeadSize);
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue; // the minor version
        for (size_t i = 0; i < BrandCount; ++i)
            if (std::memcmp(Head + at, Brands[i], 4) == 0)
                return true;
    }
    return false;
}
