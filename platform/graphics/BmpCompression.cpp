/*
 * Decodes run-length and Huffman coded pixels straight into the caller's rows. ExpandRle walks the
 * codes with one cursor. ExpandHuffman1D runs ExpandHuffmanRows once or twice: a TBitReader
 * supplies bits, SkipEols clears row starts, and a 13-bit lookup per colour turns bits into runs
 * that SetBlack paints. Both decoders count on zeroed rows, since skipped pixels are not written
 * and narrow ones are ORed in. On failure, whatever was written before it stays in the buffer.
 */
#include "platform/graphics/BmpCompression.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The modified Huffman codes of ITU-T T.4, by run length.
struct TCode {
    const char *Bits;
    uint16_t Run;
};

// Entries of 0 to 63 end a run; the multiples of 64 only add to it. No code begins with another
// code of the same colour, which lets Enter claim a whole block of table slots for each.
constexpr TCode WhiteCodes[] = {
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5}, {"1110", 6},
    {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11}, {"001000", 12}, {"000011", 13},
    {"110100", 14}, {"110101", 15}, {"101010", 16}, {"101011", 17}, {"0100111", 18}, {"0001100", 19},
    {"0001000", 20}, {"0010111", 21}, {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25},
    {"0010011", 26}, {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36}, {"00010110", 37},
    {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43},
    {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47}, {"00001011", 48}, {"01010010", 49},
    {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55},
    {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61},
    {"00110011", 62}, {"00110100", 63},
    {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256}, {"00110110", 320}, {"00110111", 384},
    {"01100100", 448}, {"01100101", 512}, {"01101000", 576}, {"01100111", 640}, {"011001100", 704},
    {"011001101", 768}, {"011010010", 832}, {"011010011", 896}, {"011010100", 960}, {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

constexpr TCode BlackCodes[] = {
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5}, {"0010", 6}, {"00011", 7},
    {"000101", 8}, {"000100", 9}, {"0000100", 10}, {"0000101", 11}, {"0000111", 12}, {"00000100", 13},
    {"00000111", 14}, {"000011000", 15}, {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18},
    {"00001100111", 19}, {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22}, {"00000101000", 23},
    {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26}, {"000011001011", 27}, {"000011001100", 28},
    {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31}, {"000001101010", 32},
    {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35}, {"000011010100", 36},
    {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39}, {"000001101100", 40},
    {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43}, {"000001010100", 44},
    {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47}, {"000001100100", 48},
    {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51}, {"000000100100", 52},
    {"000000110111", 53}, {"000000111000", 54}, {"000000100111", 55}, {"000000101000", 56},
    {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59}, {"000000101100", 60},
    {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes for runs past 1728, the same for both colours.
constexpr TCode ExtendedCodes[] = {
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920}, {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// No code is longer than 13 bits: a table indexed by the next 13 bits names
// the code they begin with, its length in the low byte (0: none) and its run
// above.
constexpr int LongestCode = 13;
using TCodeTable = std::array<uint32_t, size_t{1} << LongestCode>;

// Fills every slot whose leading bits are this code, so the bits that follow it do not matter to
// the lookup. Code 0111 with run 2 has length 4 and value 7: first is 7 << 9 = 3584, count is 512,
// and slots 3584 to 4095 all get 2 << 8 | 4 = 516.
void Enter(TCodeTable &Table, const TCode &Code)
{
    const int length = static_cast<int>(std::strlen(Code.Bits));
    uint32_t bits = 0;
    for (int i = 0; i < length; ++i)
        bits = bits << 1 | static_cast<uint32_t>(Code.Bits[i] - '0');
    const uint32_t first = bits << (LongestCode - length), count = 1u << (LongestCode - length);
    for (uint32_t i = 0; i < count; ++i)
        Table[first + i] = static_cast<uint32_t>(Code.Run) << 8 | static_cast<uint32_t>(length);
}

template <size_t N> TCodeTable MakeTable(const TCode (&Codes)[N])
{
    // Zeroed, so slots that no code claims read as 0. A run of 0 cannot be mistaken for that, as
    // its entry still carries a length: white 00110101 gives 8.
    TCodeTable table{};
    for (const TCode &c : Codes)
        Enter(table, c);
    for (const TCode &c : ExtendedCodes)
        Enter(table, c);
    return table;
}

// Bits from the most significant on; past the data they read as zero.
class TBitReader {
public:
    TBitReader(const uint8_t *Data, size_t Size) : data_(Data), bits_(uint64_t{Size} * 8) {}

    // Leaves the position alone, so a caller can look 13 bits ahead and then Skip only the code's
    // own length. At position 10 the first bit read is bit 5 of byte 1.
    uint32_t Peek(int Count) const
    {
        uint32_t v = 0;
        for (int i = 0; i < Count; ++i) {
            const uint64_t at = position_ + static_cast<uint64_t>(i);
            const uint32_t bit = at < bits_ ? (data_[at >> 3] >> (7 - (at & 7))) & 1 : 0;
            v = v << 1 | bit;
        }
        return v;
    }
    void Skip(int Count) { position_ += static_cast<uint64_t>(Count); }
    void AlignToByte() { position_ = (position_ + 7) & ~uint64_t{7}; }
    bool Past() const { return position_ > bits_; }
    bool AtEnd() const { return position_ >= bits_; }

private:
    const uint8_t *data_;
    uint64_t bits_;
    uint64_t position_ = 0;
};

constexpr int EolLength = 12;   // 000000000001

// End-of-line codes at the start of a row, each after any number of fill
// zeros; how many there were.
int SkipEols(TBitReader &Bits)
{
    int eols = 0;
    for (;;) {
        if (Bits.Peek(EolLength) == 1) {
            Bits.Skip(EolLength);
            ++eols;
            continue;
        }
        // Twelve zeros are fill, as no code in the tables starts with that many; anything else is
        // left for the row decoder. Fill that runs to the end of the data without a 1 is not
        // counted.
        if (Bits.Peek(EolLength) != 0 || Bits.AtEnd())
            return eols;
        while (!Bits.AtEnd() && Bits.Peek(1) == 0)
            Bits.Skip(1);
        if (Bits.AtEnd())
            return eols;
        Bits.Skip(1);
        ++eols;
    }
}

// Only sets bits, so the row must start out zero, and From + Count must not pass the row's width.
// From 6 with Count 3 sets the two low bits of byte 0 and the top bit of byte 1.
void SetBlack(uint8_t *Row, int64_t From, int64_t Count)
{
    for (int64_t x = From; x < From + Count; ++x)
        Row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}

}  // namespace

TExpandResult ExpandRle(const uint8_t *Data, size_t Size, uint16_t BitCount, int32_t Width, int32_t Height,
                        uint64_t Stride, uint8_t *Out, uint32_t &Highest)
{
    Highest = 0;
    // An encoded run is its count and one value: an index, or a BGR triple.
    const size_t valueBytes = BitCount == 24 ? 3 : 1;
    size_t p = 0;
    // Between codes the cursor keeps 0 <= x <= Width and 0 <= y <= Height; y equal to Height means
    // the last row is finished, and fits then refuses pixels. 64 bits keep the sums in the checks
    // below from overflowing.
    int64_t x = 0, y = 0;
    auto put = [&](uint32_t Value) {
        Highest = std::max(Highest, Value);
        uint8_t *row = Out + static_cast<uint64_t>(y) * Stride;
        if (BitCount == 8) {
            row[x] = static_cast<uint8_t>(Value);
        } else if (BitCount == 4) {
            // Even pixels take the high nibble. ORing is enough because the cursor never moves
            // backwards, so no nibble is written twice.
            row[x >> 1] |= static_cast<uint8_t>((x & 1) ? Value : Value << 4);
        } else {
            uint8_t *px = row + x * 3;
            px[0] = static_cast<uint8_t>(Value);
            px[1] = static_cast<uint8_t>(Value >> 8);
            px[2] = static_cast<uint8_t>(Value >> 16);
        }
        ++x;
    };
    // The value of pixel I of a run whose values begin at V.
    auto value = [&](const uint8_t *V, uint32_t I, bool Absolute) -> uint32_t {
        if (BitCount == 24) {
            const uint8_t *q = V + (Absolute ? 3 * I : 0);
            return static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 | static_cast<uint32_t>(q[2]) << 16;
        }
        if (BitCount == 8)
            return V[Absolute ? I : 0];
        // An encoded run alternates the two nibbles of its one byte: count 5 with 0x12 gives 1, 2,
        // 1, 2, 1. An absolute run moves to a new byte every second pixel.
        const uint8_t b = V[Absolute ? I / 2 : 0];
        return (I & 1) ? b & 0x0F : b >> 4;
    };
    // Called before a run's first pixel, because put itself checks no bounds.
    auto fits = [&](uint32_t Count) {
        if (y >= Height)
            return TExpandResult::erPastPicture;
        if (x + Count > Width)
            return TExpandResult::erPastRow;
        return TExpandResult::erDone;
    };
    for (;;) {
        if (Size - p < 2) {
            // Some writers end on the last row's end-of-line without the
            // end-of-bitmap code; the picture is complete then.
            if (p == Size && y >= Height)
                return TExpandResult::erDone;
            return TExpandResult::erTruncated;
        }
        const uint32_t count = Data[p];
        if (count > 0) {
            // Two bytes are known to be there, so this can fail only for 24-bit runs, which take
            // four.
            if (Size - p < 1 + valueBytes)
                return TExpandResult::erTruncated;
            const uint8_t *v = Data + p + 1;
            p += 1 + valueBytes;
            if (const TExpandResult r = fits(count); r != TExpandResult::erDone)
                return r;
            for (uint32_t i = 0; i < count; ++i)
                put(value(v, i, false));
            continue;
        }
        const uint32_t code = Data[p + 1];
        p += 2;
        switch (code) {
        // The end of line after the last row takes y to Height, which is allowed; one more is an
        // error.
        case 0:
            x = 0;
            if (++y > Height)
                return TExpandResult::erPastPicture;
            break;
        case 1:
            return TExpandResult::erDone;
        case 2:
            if (Size - p < 2)
                return TExpandResult::erTruncated;
            // Both offsets are unsigned, so a jump goes only forward in coding order: from x 10, y
            // 3 the bytes 5 and 2 lead to x 15, y 5.
            x += Data[p];
            y += Data[p + 1];
            p += 2;
            if (x > Width || y > Height)
                return TExpandResult::erPastPicture;
            break;
        default: {
            // Codes of 3 and up are a count of literal pixels. Five 4-bit pixels take (5 + 1) / 2
            // = 3 bytes and are padded to 4; three 24-bit ones take 9 and are padded to 10. The
            // padding is not part of this check, so the data may end without it.
            const size_t bytes = BitCount == 8 ? code : BitCount == 4 ? (code + 1) / 2 : size_t{3} * code;
            if (Size - p < bytes)
                return TExpandResult::erTruncated;
            if (const TExpandResult r = fits(code); r != TExpandResult::erDone)
                return r;
            for (uint32_t i = 0; i < code; ++i)
                put(value(Data + p, i, true));
            // Absolute runs are padded to a 16-bit boundary.
            p += std::min(Size - p, (bytes + 1) & ~size_t{1});
            break;
        }
        }
    }
}

namespace {

// Rows either follow each other bit on bit, as T.4 has them, or each begins
// on a byte, as TIFF's variant of the code has them.
enum class TRowStart { rsAnyBit, rsByte };

TExpandResult ExpandHuffmanRows(const uint8_t *Data, size_t Size, int32_t Width, int32_t Height, uint64_t Stride,
                                uint8_t *Out, TRowStart Start)
{
    static const TCodeTable white = MakeTable(WhiteCodes), black = MakeTable(BlackCodes);
    TBitReader bits(Data, Size);
    for (int32_t y = 0; y < Height; ++y) {
        if (Start == TRowStart::rsByte)
            bits.AlignToByte();
        // Rows after the end sequence stay white, and the picture still counts as done.
        if (SkipEols(bits) >= 2)
            return TExpandResult::erDone;
        uint8_t *row = Out + static_cast<uint64_t>(y) * Stride;
        int64_t x = 0;
        bool isBlack = false;   // every row begins with a white run, maybe of 0
        while (x < Width) {
            // An end of line inside a row ends it early: the rest stays white.
            if (bits.Peek(EolLength) == 1)
                break;
            if (bits.AtEnd())
                return TExpandResult::erTruncated;
            // Sums make-up codes until a terminating one: a white run of 200 comes as 010111 for
            // 192 and 10011 for 8. A run that is an exact multiple of 64 still needs the code for
            // 0.
            int64_t run = 0;
            for (;;) {
                const uint32_t entry = (isBlack ? black : white)[bits.Peek(LongestCode)];
                if (entry == 0)
                    return TExpandResult::erBadCode;
                bits.Skip(static_cast<int>(entry & 0xFF));
                // Peek pads with zeros, so a code cut off by the end of the data can still match;
                // only the position after Skip shows it.
                if (bits.Past())
                    return TExpandResult::erTruncated;
                run += entry >> 8;
                if (x + run > Width)
                    return TExpandResult::erPastRow;
                // Make-up codes (64 and more) go on with a terminating code.
                if ((entry >> 8) < 64)
                    break;
            }
            if (isBlack)
                SetBlack(row, x, run);
            x += run;
            // Colours alternate even after a run of 0, which is how a row that starts black is
            // coded.
            isBlack = !isBlack;
        }
    }
    return TExpandResult::erDone;
}

}  // namespace

TExpandResult ExpandHuffman1D(const uint8_t *Data, size_t Size, int32_t Width, int32_t Height, uint64_t Stride,
                              uint8_t *Out)
{
    // Which of the two layouts a writer chose shows only in whether the codes
    // make sense; the one T.4 defines is tried first.
    const TExpandResult packed = ExpandHuffmanRows(Data, Size, Width, Height, Stride, Out, TRowStart::rsAnyBit);
    if (packed == TExpandResult::erDone)
        return packed;
    // The failed pass may have set black pixels, and SetBlack never clears one.
    std::memset(Out, 0, static_cast<size_t>(Stride * static_cast<uint64_t>(Height)));
    const TExpandResult aligned = ExpandHuffmanRows(Data, Size, Width, Height, Stride, Out, TRowStart::rsByte);
    // When both layouts fail, the error of the first is returned while Out holds what the second
    // wrote.
    return aligned == TExpandResult::erDone ? aligned : packed;
}
