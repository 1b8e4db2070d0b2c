/*
 * Decodes GIF's LZW codes into rows of indices. ReadLine pulls codes from NextCode, which gathers
 * bits from NextByte, which strips the sub-block lengths. Each string is unwound onto stack_ and
 * handed out from there. A string may run past a row's end, so stack, table and bit position carry
 * over between calls and rows come out in stored order.
 */
#include "GifLzw.h"

TGifLzw::TGifLzw(const uint8_t *Data, size_t Size, int CodeSize)
    : data_(Data), size_(Size), codeSize_(CodeSize), clear_(1u << CodeSize), width_(CodeSize + 1), next_(clear_ + 2)
{
    for (uint32_t c = 0; c < clear_; ++c) {
        suffix_[c] = uint16_t(c);
        first_[c] = uint16_t(c);
    }
}

// The bytes of the sub-blocks, one after the other, up to the empty block.
bool TGifLzw::NextByte(uint8_t &Byte)
{
    while (blockLeft_ == 0) {
        if (ended_ || position_ >= size_ || data_[position_] == 0) {
            ended_ = true;
            return false;
        }
        blockLeft_ = data_[position_++];
    }
    if (position_ >= size_) {
        ended_ = true;
        return false;
    }
    Byte = data_[position_++];
    --blockLeft_;
    return true;
}

// Codes are packed from the least significant bit.
bool TGifLzw::NextCode(uint32_t &Code)
{
    // With width_ 10, two bytes give 16 bits; the code takes the low 10 and 6 wait for the next.
    while (bitCount_ < width_) {
        uint8_t byte = 0;
        if (!NextByte(byte))
            return false;
        bits_ |= uint32_t(byte) << bitCount_;
        bitCount_ += 8;
    }
    Code = bits_ & ((1u << width_) - 1);
    bits_ >>= width_;
    bitCount_ -= width_;
    return true;
}

bool TGifLzw::ReadLine(uint8_t *Out, uint32_t Width)
{
    uint32_t done = 0;
    while (done < Width) {
        if (stacked_ > 0) {
            const uint16_t index = stack_[--stacked_];
            Out[done++] = index > 255 ? 0 : uint8_t(index);
            continue;
        }
        uint32_t code = 0;
        if (!NextCode(code) || code == clear_ + 1)
            return false;
        if (code == clear_) {
            width_ = codeSize_ + 1;
            next_ = clear_ + 2;
            previous_ = -1;
            continue;
        }
        // After a clear the first code must be a plain index, and it adds no entry.
        if (previous_ < 0) {
            if (code >= clear_)
                return false;
            stack_[stacked_++] = uint16_t(code);
            previous_ = int32_t(code);
            continue;
        }
        // A code one past the table is the previous string and its own first index.
        uint32_t string = code;
        if (code == next_) {
            stack_[stacked_++] = first_[previous_];
            string = uint32_t(previous_);
        } else if (code > next_) {
            return false;
        }
        // The chain runs from last index to first, so popping the stack restores the order; each
        // prefix is older than its entry, so the walk ends.
        uint32_t c = string;
        for (; c >= clear_; c = prefix_[c])
            stack_[stacked_++] = suffix_[c];
        stack_[stacked_++] = uint16_t(c);
        // A full table stays as it is until the next clear code.
        if (next_ < Codes) {
            prefix_[next_] = uint16_t(previous_);
            suffix_[next_] = first_[string];
            first_[next_] = first_[previous_];
            ++next_;
            // At code size 9, adding entry 1023 moves the width from 10 to 11 bits.
            if (next_ == (1u << width_) && width_ < 12)
                ++width_;
        }
        previous_ = int32_t(code);
    }
    return true;
}
