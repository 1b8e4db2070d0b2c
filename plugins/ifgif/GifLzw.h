// A frame's LZW data read here when its minimum code size is 9, 10 or 11:
// giflib refuses anything above 8, while browsers decode these, since their
// codes still fit the format's 12 bits.
#pragma once

#include <cstddef>
#include <cstdint>

class TGifLzw {
public:
    // Data holds the frame's sub-blocks, from the one after the code size.
    TGifLzw(const uint8_t *Data, size_t Size, int CodeSize);

    // The next Width indices; one past 255 becomes 0, the first colour.
    // False when the data ends or breaks before the row is full.
    bool ReadLine(uint8_t *Out, uint32_t Width);

private:
    bool NextCode(uint32_t &Code);
    bool NextByte(uint8_t &Byte);

    static constexpr uint32_t Codes = 4096;

    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
    size_t blockLeft_ = 0;
    bool ended_ = false;
    uint32_t bits_ = 0;
    int bitCount_ = 0;

    const int codeSize_;
    const uint32_t clear_;
    int width_;
    uint32_t next_;
    int32_t previous_ = -1;
    uint16_t prefix_[Codes] = {};
    uint16_t suffix_[Codes] = {};
    uint16_t first_[Codes] = {};
    uint16_t stack_[Codes + 1] = {}; // a string and, for a code one past the table, one more
    uint32_t stacked_ = 0; // indices of the last string not yet handed out
};
