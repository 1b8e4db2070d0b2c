/*
 * Checks the brands of an ftyp box, and derives an EXIF orientation from the primary item's
 * properties. For that, Find locates the meta box, PrimaryProperties lists which boxes of ipco the
 * item uses, and PrimaryItemOrientation folds the turns and mirrors among them into one pair that
 * ExifOrientationOf looks up. A TBox only points into the caller's data, which must outlive it.
 */
#include "IsoMedia.h"

#include <algorithm>
#include <cstring>

bool HasBrand(const uint8_t *Head, const char *const *Brands, size_t BrandCount)
{
    if (std::memcmp(Head + 4, "ftyp", 4) != 0)
        return false;
    const uint32_t boxSize = uint32_t(Head[0]) << 24 | uint32_t(Head[1]) << 16 | uint32_t(Head[2]) << 8 | Head[3];
    // Sixteen bytes hold the box header, the major brand and the minor version.
    if (boxSize < 16)
        return false;
    const size_t end = std::min<size_t>(boxSize, IsoMediaHeadSize);
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue; // the minor version
        for (size_t i = 0; i < BrandCount; ++i)
            if (std::memcmp(Head + at, Brands[i], 4) == 0)
                return true;
    }
    return false;
}

int ExifOrientationOf(int QuarterTurns, int Mirror)
{
    // [quarter turns][none, top-bottom, left-right]
    static constexpr int Exif[4][3] = {{1, 4, 2}, {8, 5, 7}, {3, 2, 4}, {6, 7, 5}};
    // The mask also brings negative turns into range: -1 becomes 3, as one turn back equals three
    // forward.
    return Exif[QuarterTurns & 3][Mirror >= 0 && Mirror <= 2 ? Mirror : 0];
}

namespace {

// One box: its type and the bytes after its header, within a parent's.
struct TBox {
    char Type[4] = {};
    const uint8_t *Body = nullptr;
    size_t Size = 0;
};

uint32_t Big32(const uint8_t *At)
{
    return uint32_t(At[0]) << 24 | uint32_t(At[1]) << 16 | uint32_t(At[2]) << 8 | At[3];
}

// Walks the boxes of a run of bytes; false at its end or at a box that does
// not fit in it.
class TBoxReader {
public:
    TBoxReader(const uint8_t *Data, size_t Size) : data_(Data), size_(Size) {}

    bool Next(TBox &Box)
    {
        // at_ never passes size_, so this subtraction cannot wrap.
        if (size_ - at_ < 8)
            return false;
        const uint8_t *head = data_ + at_;
        uint64_t size = Big32(head);
        size_t header = 8;
        // A size of 1 means that a 64-bit size follows the type; 0 means that the box runs to the
        // end of the data.
        if (size == 1) {
            if (size_ - at_ < 16)
                return false;
            size = uint64_t(Big32(head + 8)) << 32 | Big32(head + 12);
            header = 16;
        } else if (size == 0) {
            size = size_ - at_;
        }
        // The lower bound keeps Box.Size from wrapping and moves each step on by at least 8 bytes,
        // so a walk always ends.
        if (size < header || size > size_ - at_)
            return false;
        std::memcpy(Box.Type, head + 4, 4);
        Box.Body = head + header;
        Box.Size = size_t(size) - header;
        at_ += size_t(size);
        return true;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// After a false, Box may still hold the last box passed over, so its contents mean nothing then.
bool Find(const uint8_t *Data, size_t Size, const char *Type, TBox &Box)
{
    TBoxReader reader(Data, Size);
    while (reader.Next(Box))
        if (std::memcmp(Box.Type, Type, 4) == 0)
            return true;
    return false;
}

// The primary item's properties, as indices into ipco (from 1) in the
// order ipma lists them; false when the boxes cannot be read.
bool PrimaryProperties(const TBox &Meta, uint32_t &Count, uint16_t *Indices, uint32_t Capacity, TBox &Ipco)
{
    // meta, pitm and ipma are full boxes: a version byte and three of flags.
    if (Meta.Size < 4)
        return false;
    const uint8_t *children = Meta.Body + 4;
    const size_t childrenSize = Meta.Size - 4;
    TBox pitm, iprp, ipma;
    if (!Find(children, childrenSize, "pitm", pitm) || !Find(children, childrenSize, "iprp", iprp) ||
        !Find(iprp.Body, iprp.Size, "ipco", Ipco) || !Find(iprp.Body, iprp.Size, "ipma", ipma))
        return false;
    if (pitm.Size < 6)
        return false;
    const uint32_t primary = pitm.Body[0] == 0 ? uint32_t(pitm.Body[4]) << 8 | pitm.Body[5]
                                                 : (pitm.Size >= 8 ? Big32(pitm.Body + 4) : 0);
    if (ipma.Size < 8)
        return false;
    const uint8_t version = ipma.Body[0];
    // The lowest flag bit selects two-byte associations instead of one-byte ones.
    const bool wideIndex = (ipma.Body[3] & 1) != 0;
    const uint8_t *at = ipma.Body + 8;
    const uint8_t *end = ipma.Body + ipma.Size;
    for (uint32_t entries = Big32(ipma.Body + 4); entries > 0; --entries) {
        const size_t idSize = version < 1 ? 2 : 4;
        // The extra byte is the association count, read right after the item's id.
        if (size_t(end - at) < idSize + 1)
            return false;
        const uint32_t item = idSize == 2 ? uint32_t(at[0]) << 8 | at[1] : Big32(at);
        at += idSize;
        const uint8_t associations = *at++;
        const size_t entrySize = size_t(associations) * (wideIndex ? 2 : 1);
        if (size_t(end - at) < entrySize)
            return false;
        if (item == primary) {
            Count = 0;
            // The top bit of an association is not part of the index: the single byte 0x83 gives
            // index 3. Associations beyond Capacity are dropped.
            for (uint8_t i = 0; i < associations && Count < Capacity; ++i)
                Indices[Count++] = wideIndex ? uint16_t((at[2 * i] & 0x7F) << 8 | at[2 * i + 1])
                                             : uint16_t(at[i] & 0x7F);
            return true;
        }
        at += entrySize;
    }
    return false;
}

}

int PrimaryItemOrientation(const uint8_t *Data, size_t Size)
{
    TBox meta, ipco;
    if (!Find(Data, Size, "meta", meta))
        return 1;
    uint16_t indices[64];
    uint32_t count = 0;
    if (!PrimaryProperties(meta, count, indices, 64, ipco))
        return 1;
    int turns = 0;
    int mirror = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TBox property;
        // Boxes vary in length, so an index can only be reached by walking from the start of ipco:
        // index 3 takes three calls of Next. Index 0 makes no call, leaves found false and is
        // skipped.
        TBoxReader reader(ipco.Body, ipco.Size);
        bool found = false;
        for (uint16_t n = 1; n <= indices[i] && (found = reader.Next(property)); ++n) {
        }
        if (!found || indices[i] == 0 || property.Size < 1)
            continue;
        if (std::memcmp(property.Type, "irot", 4) == 0) {
            // A mirror before the turn equals the opposite turn before it.
            turns = mirror != 0 ? -(property.Body[0] & 3) : property.Body[0] & 3;
        } else if (std::memcmp(property.Type, "imir", 4) == 0) {
            mirror = 1 + (property.Body[0] & 1);
        }
    }
    // Example: imir with mode 0 sets mirror to 1, a following irot of 1 sets turns to -1, and row
    // 3, column 1 of the table gives 7. In the opposite order turns stays 1 and the result is 5.
    return ExifOrientationOf(turns, mirror);
}
