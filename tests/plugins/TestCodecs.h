// Test pictures written by the codec libraries themselves, and the
// libraries' own decodes as the reference for lossy formats.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "tests/plugins/TestImage.h"

using TBytes = std::vector<uint8_t>;

std::vector<RGBQUAD> GreyColors();

struct TJpegOptions {
    J_COLOR_SPACE Space = JCS_YCbCr; // of the file: JCS_YCbCr, JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK
    bool Progressive = false;
    int Quality = 90;
    bool FullChroma = false; // 4:4:4 rather than 4:2:0
    bool Arithmetic = false;
    int DensityUnit = 0;
    int XDensity = 1;
    int YDensity = 1;
    TBytes App1;         // written as it stands ("Exif\0\0" and the block)
    TBytes Icc;          // in as many APP2 chunks as it takes
};
// Image: 3 channels BGR, 1 grey, or 4 CMYK as stored in the file.
TBytes WriteJpeg(const TTestImage &Image, const TJpegOptions &Options = {});
// Out: JCS_EXT_BGR (3 channels), JCS_GRAYSCALE (1, grey table) or JCS_CMYK (4).
TTestImage ReadJpeg(const TBytes &Data, J_COLOR_SPACE Out);

// A PNG described sample by sample, so the expected DIB follows from it.
struct TPngPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int ColorType = 0; // PNG_COLOR_TYPE_*
    int BitDepth = 8;
    bool Interlaced = false;
    std::vector<uint16_t> Samples; // Width * Height * channels, row by row
    std::vector<RGBQUAD> Palette;  // rgbReserved holds the tRNS alpha
    bool PaletteAlpha = false;
    bool TransparentKey = false;   // a tRNS colour for grey or RGB
    uint16_t Key[3] = {0, 0, 0};   // grey, or red green blue
    int PhysUnit = -1;             // a pHYs chunk when 0 or 1
    uint32_t PhysX = 0, PhysY = 0;
    TBytes Icc;                    // an iCCP chunk
    bool Srgb = false;             // an sRGB chunk
    double Gamma = 0;              // a gAMA chunk when not 0
    std::vector<double> Chromaticities; // cHRM: white, red, green, blue x and y
    TBytes Exif;                   // an eXIf chunk
};
int PngChannels(int ColorType);
// A busy pattern in every sample; palettes get PaletteSize entries.
TPngPicture MakePngPicture(uint32_t Width, uint32_t Height, int ColorType, int BitDepth, int PaletteSize = 0);
TBytes WritePng(const TPngPicture &Picture);

// A GIF frame by frame; the colours are RGBQUADs so they compare with a DIB.
struct TGifFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    std::vector<RGBQUAD> LocalColors; // a power of two entries, or none
    int Transparent = -1;
    std::vector<uint8_t> Indices;     // Width * Height, row by row from the top
};
struct TGifPicture {
    int ScreenWidth = 0, ScreenHeight = 0;
    std::vector<RGBQUAD> Colors; // global, a power of two entries, or none
    std::vector<TGifFrame> Frames;
};
std::vector<RGBQUAD> MakeColors(int Count, int Seed);
TGifFrame MakeGifFrame(int Left, int Top, int Width, int Height, int ColorCount);
TBytes WriteGif(const TGifPicture &Picture);

enum class TWebPKind { Lossy, Lossless };
// Image: 3 channels BGR or 4 BGRA.
TBytes WriteWebP(const TTestImage &Image, TWebPKind Kind);
// Frames of one size, lossless, each shown for 100 ms.
TBytes WriteWebPAnimation(const std::vector<TTestImage> &Frames);
// The file with EXIF and ICCP chunks added (those not empty), as the mux
// library writes them.
TBytes WithWebPChunks(const TBytes &File, const TBytes &Exif, const TBytes &Icc);
// libwebp's own decode to BGR or BGRA.
TTestImage ReadWebP(const TBytes &Data, int Channels);

// A TIFF described sample by sample; written through a file, as libtiff
// writes, and read back as bytes.
struct TTiffPicture {
    uint32_t Width = 0, Height = 0;
    int SamplesPerPixel = 3;
    int BitsPerSample = 8;
    int Photometric = 2;   // PHOTOMETRIC_RGB
    int Planar = 1;        // PLANARCONFIG_CONTIG
    int Compression = 1;   // COMPRESSION_NONE
    uint32_t RowsPerStrip = 0; // 0: one strip
    uint32_t Tile = 0;     // tile side, 0 for strips
    int ExtraSample = -1;  // EXTRASAMPLE_* of the last sample, or none
    std::vector<uint16_t> Samples; // Width * Height * SamplesPerPixel, contiguous
    std::vector<uint16_t> ColorMap; // 3 << BitsPerSample values: reds, greens, blues
    int ResolutionUnit = 0; // RESUNIT_*, 0 for no resolution
    float XResolution = 0, YResolution = 0;
    int Pages = 1;         // later pages repeat the first, inverted
    int Orientation = 1;   // ORIENTATION_*; the samples are stored in their order
    TBytes Icc;            // an ICC profile tag, when not empty
};
TTiffPicture MakeTiffPicture(uint32_t Width, uint32_t Height, int SamplesPerPixel, int BitsPerSample,
                             int Photometric);
TBytes WriteTiff(const TTiffPicture &Picture);
// A TIFF of samples as stored: whole numbers of BitsPerSample bits, or
// floating-point values, one strip. For the samples libtiff's RGBA interface
// refuses, so there is no reference decode but the values themselves.
struct TTiffValues {
    uint32_t Width = 0, Height = 0;
    int SamplesPerPixel = 1;
    int BitsPerSample = 8;
    int SampleFormat = 1;  // SAMPLEFORMAT_UINT
    int Photometric = 1;   // PHOTOMETRIC_MINISBLACK
    int Planar = 1;        // PLANARCONFIG_CONTIG
    int Compression = 1;   // COMPRESSION_NONE
    int ExtraSample = -1;  // EXTRASAMPLE_* of the last sample, or none
    bool BigEndian = false;
    std::vector<double> Values; // Width * Height * SamplesPerPixel, contiguous
};
TBytes WriteTiff(const TTiffValues &Picture);
// libtiff's own RGBA decode, top-down, one R G B A quad per pixel.
TTestImage ReadTiffRgba(const TBytes &Data);
