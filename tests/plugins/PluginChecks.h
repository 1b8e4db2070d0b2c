// Checks that every plug-in's tests share: a picture turned upright, and a
// damaged picture shown down to its damage.
#pragma once

#include <cstdint>

#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestImage.h"

// GetPictureInfo gives the upright size and GetPicture the upright pixels of
// a file that stores Stored under orientation O; with LUMORA_NO_ORIENT set
// both are as stored.
void ExpectUpright(const TSpiPlugin &Plugin, const TBytes &File, const TTestImage &Stored, int O);

// The rows of Decoded that equal Truth's from the top (Truth may be shorter:
// the rows a lying file really has); every row after them
// must be the fill (mid-grey, or Fill's value in every byte).
uint32_t KeptRows(const TTestImage &Decoded, const TTestImage &Truth, uint8_t Fill = 128);
