// Reading and writing the little-endian fields of picture files.
#pragma once

#include <cstdint>

inline uint32_t Get32(const uint8_t *P)
{
    // Widened before the shift, as a promoted int would overflow from P[3] = 0x80 on. Bytes D7 CD
    // C6 9A give 0x9AC6CDD7.
    return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
           static_cast<uint32_t>(P[3]) << 24;
}

inline uint16_t Get16(const uint8_t *P)
{
    return static_cast<uint16_t>(P[0] | P[1] << 8);
}

inline void Put32(uint8_t *P, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        P[i] = static_cast<uint8_t>(V >> (8 * i));
}
