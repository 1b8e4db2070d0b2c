/*
 * Tells an ELF file or a PE image from everything else by reading a few header bytes, without
 * loading the file. BinaryKindOf goes from the first four bytes to the offset stored in the MS-DOS
 * header, and from there to the PE signature and machine word. A short read, an unknown machine or
 * a stream error ends in bkNone.
 */
#include "BinaryKind.h"

#include <array>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
// Where an MS-DOS header keeps the offset of the PE header; a larger offset
// is no image a linker made.
constexpr int64_t kNewHeaderField = 0x3C;
constexpr uint32_t kMaxNewHeader = 1u << 20;

// Starts at the last byte, so the result does not depend on the host's byte order: 64 86 gives
// 0x86, then 0x8664. Bytes may be 4 at most.
uint32_t Little(const uint8_t *P, int Bytes)
{
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = (v << 8) | P[i];
    return v;
}

bool ReadAt(TStream &Stream, int64_t Offset, uint8_t *Buffer, int64_t Count)
{
    return Stream.Seek(Offset, TSeekOrigin::soBeginning) == Offset && Stream.Read(Buffer, Count) == Count;
}

} // namespace

TBinaryKind BinaryKindOf(const std::string &FileName)
{
    try {
        TFileStream file(FileName, fmOpenRead | fmShareDenyNone);
        std::array<uint8_t, 4> magic{};
        if (!ReadAt(file, 0, magic.data(), 4))
            return TBinaryKind::bkNone;
        if (magic == std::array<uint8_t, 4>{0x7F, 'E', 'L', 'F'})
            return TBinaryKind::bkElf;
        if (magic[0] != 'M' || magic[1] != 'Z')
            return TBinaryKind::bkNone;
        std::array<uint8_t, 4> field{};
        if (!ReadAt(file, kNewHeaderField, field.data(), 4))
            return TBinaryKind::bkNone;
        const uint32_t offset = Little(field.data(), 4);
        std::array<uint8_t, 6> header{};
        // The six bytes are the signature, P E 0 0, and the two-byte machine.
        if (offset > kMaxNewHeader || !ReadAt(file, offset, header.data(), 6) || header[0] != 'P' ||
            header[1] != 'E' || header[2] != 0 || header[3] != 0)
            return TBinaryKind::bkNone;
        switch (Little(header.data() + 4, 2)) {
        case kMachineI386: return TBinaryKind::bkPE32;
        case kMachineAmd64: return TBinaryKind::bkPE64;
        default: return TBinaryKind::bkNone;
        }
    } catch (const EStreamError &) {
        return TBinaryKind::bkNone;
    }
}
