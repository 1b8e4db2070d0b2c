// Test pictures written by the codec libraries themselves, and the
// libraries' own decodes as the reference for lossy formats.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <vector>

#include "tests/plugins/TestImage.h"

using TBytes = std::vector<uint8_t>;

std::vector<RGBQUAD> GreyColors();

struct TJpegOptions {
    J_COLOR_SPACE Space = JCS_YCbCr; // of the file: JCS_YCbCr, JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK
    bool Progressive = false;
    int Quality = 90;
    int DensityUnit = 0;
    int XDensity = 1;
    int YDensity = 1;
};
// Image: 3 channels BGR, 1 grey, or 4 CMYK as stored in the file.
TBytes WriteJpeg(const TTestImage &Image, const TJpegOptions &Options = {});
// Out: JCS_EXT_BGR (3 channels), JCS_GRAYSCALE (1, grey table) or JCS_CMYK (4).
TTestImage ReadJpeg(const TBytes &Data, J_COLOR_SPACE Out);
