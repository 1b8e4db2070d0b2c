// Turning a decoded picture upright by its EXIF orientation (1..8): 2-4 are
// mirrors and a half turn, done in place; 5-8 swap the sides and so take new
// blocks.
#pragma once

#include "DibBlocks.h"

// False when LUMORA_NO_ORIENT is set to anything but "" or "0": the pictures
// then come out as stored. Read on every call, so a host may change it.
bool OrientationWanted();
// 5 to 8 turn the picture a quarter, so its width and height trade places.
bool SwapsSides(int ExifOrientation);

// SPI_SUCCESS, or SPI_NO_MEMORY when the turned copy cannot be made (the
// blocks are then as they were). An orientation outside 1..8 is ignored.
int32_t Orient(TDibBlocks &Dib, int ExifOrientation);

// For a decoder that orients its rows itself: reverses the pixels of one row
// of a picture of BitCount bits.
void MirrorPixels(uint8_t *Row, uint32_t Width, int BitCount);

// For a decoder that turns its rows itself, band by band while they are
// still in the cache: writes Count stored rows (Rows[0] is stored row First
// of a picture StoredHeight rows high) into Turned, the DIB already made in
// the turned shape of orientation 5 to 8. Padding is left to the caller.
void TurnRows(const uint8_t *const *Rows, uint32_t First, uint32_t Count, uint32_t StoredHeight, int ExifOrientation,
              TDibBlocks &Turned);
