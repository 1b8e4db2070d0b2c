// TBitField: one colour channel of a BI_BITFIELDS pixel, scaled to 8 bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

struct TBitField {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;

    static TBitField FromMask(uint32_t Mask)
    {
        TBitField f;
        if (Mask == 0)
            return f;
        f.Mask = Mask;
        f.Shift = std::countr_zero(Mask);
        f.Bits = std::popcount(Mask);
        return f;
    }

    bool Contiguous() const
    {
        uint32_t v = Mask >> Shift;
        return Mask == 0 || (v & (v + 1)) == 0;
    }

    // Narrow channels are scaled so that their maximum maps to 255; wide ones
    // keep their top 8 bits.
    uint8_t Extract(uint32_t Pixel) const
    {
        if (Bits == 0)
            return 0;
        uint32_t v = (Pixel & Mask) >> Shift;
        if (Bits >= 8)
            return static_cast<uint8_t>(std::min<uint32_t>(v >> (Bits - 8), 255));
        uint32_t max = (1u << Bits) - 1;
        v = std::min(v, max);
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};
