#include "DamageMemo.h"

#include <cstring>

namespace {

// The plug-in's calls come one at a time, so one slot is enough; the data
// is known by its size and a hash, computed only when the sizes agree.
struct TDamagedData {
    size_t Size = 0;
    uint64_t Hash = 0;
    bool Set = false;
};
TDamagedData Last;

uint64_t Hash(const uint8_t *Data, size_t Size)
{
    uint64_t h = 0x9E3779B97F4A7C15u ^ Size;
    size_t i = 0;
    for (; i + 8 <= Size; i += 8) {
        uint64_t word;
        std::memcpy(&word, Data + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
    }
    for (; i < Size; ++i)
        h = (h ^ Data[i]) * 0x100000001B3u;
    return h;
}

} // namespace

void RememberDamaged(const uint8_t *Data, size_t Size)
{
    Last = {Size, Hash(Data, Size), true};
}

bool WasDecodedDamaged(const uint8_t *Data, size_t Size)
{
    return Last.Set && Last.Size == Size && Last.Hash == Hash(Data, Size);
}
