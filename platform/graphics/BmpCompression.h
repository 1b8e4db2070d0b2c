// The compressed pixel data of a BMP file, expanded into the picture's rows:
// run-length encoding at 8 and 4 bits a pixel (and OS/2's at 24), and OS/2's
// 1-bit Huffman coding, which is the CCITT group 3 one-dimensional code of fax
// machines. Both expand into zeroed bottom-up rows, the first coded row being
// the bottom one, and leave zero where the data skips.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TExpandResult {
    erDone,
    erTruncated,     // the data ends before the picture does
    erPastRow,       // a run reaches past the end of its row
    erPastPicture,   // the data moves past the last row or the row's end
    erBadCode,       // bits that are no code of the Huffman tables
};

// BI_RLE8, BI_RLE4 and OS/2's RLE24 (BitCount 8, 4, 24), into rows Stride
// bytes apart. Highest is the highest value a run wrote: the highest colour
// index, at 8 and 4 bits.
TExpandResult ExpandRle(const uint8_t *Data, size_t Size, uint16_t BitCount, int32_t Width, int32_t Height,
                        uint64_t Stride, uint8_t *Out, uint32_t &Highest);

// OS/2's Huffman 1D, into 1-bit rows: white runs are index 0, black runs
// index 1. Rows follow each other bit on bit or each begins on a byte; each
// may begin with end-of-line codes (fill bits before them allowed); two in a
// row, the return-to-control sequence, end the picture.
TExpandResult ExpandHuffman1D(const uint8_t *Data, size_t Size, int32_t Width, int32_t Height, uint64_t Stride,
                              uint8_t *Out);
