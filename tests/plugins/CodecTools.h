// The codec libraries' own command-line tools, run on files in the test
// folder: their encoders make the test pictures and their decoders give the
// reference pixels.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugins/TestCodecs.h"

// A smooth picture with a little texture, as lossy encoders expect: grey (1),
// RGB (3) or RGBA (4) samples, 8 or 16 bits. Alpha ramps across the picture.
TPngPicture MakeSmoothPicture(uint32_t Width, uint32_t Height, int Channels, int BitDepth);

// Runs Tool with Args, where "{in}" stands for the input files (written from
// Inputs as .png) and "{out}" for the output file, named with OutSuffix, and
// gives the output file's bytes. Throws when the tool fails.
TBytes RunCodecTool(const std::string &Tool, const std::vector<std::string> &Args, const std::vector<TBytes> &Inputs,
               const std::string &InSuffix, const std::string &OutSuffix);
// Encodes PNG pictures with an encoder.
TBytes EncodeWith(const std::string &Tool, const std::vector<std::string> &Args,
                  const std::vector<TPngPicture> &Pictures, const std::string &OutSuffix);
// Decodes File with a decoder to PNG and reads it as 8-bit BGR (3) or BGRA
// (4), 16-bit samples scaled to 8 with rounding. A decoder that writes
// deeper samples shifted to the top of 16 bits names how many are
// significant.
TTestImage DecodeWith(const std::string &Tool, const std::vector<std::string> &Args, const TBytes &File,
                      const std::string &InSuffix, int Channels, int SignificantBits = 16);
// A PNG file read back as 8-bit BGR or BGRA.
TTestImage ReadPng(const TBytes &File, int Channels, int SignificantBits = 16);

// An 8-bit picture with every sample inverted.
TPngPicture InvertedPicture(TPngPicture Picture);

// Sizes beyond the DIB bounds: too wide, too high, too many bytes.
const std::vector<std::pair<uint32_t, uint32_t>> &OversizeSides();
// A PNG whose IHDR claims this size, its CRC made good again.
TBytes WithPngSize(TBytes File, uint32_t Width, uint32_t Height);
// A JPEG whose frame header claims this size.
TBytes WithJpegSize(TBytes File, uint16_t Width, uint16_t Height);
// A little-endian TIFF whose first directory's entry Tag (width or height)
// holds Value as a LONG.
TBytes WithTiffTag(TBytes File, uint16_t Tag, uint32_t Value);
// An ISO base media file (HEIF, AVIF) whose every ispe property claims this
// size, whichever item it belongs to.
TBytes WithIspeSize(TBytes File, uint32_t Width, uint32_t Height);
// A bare JPEG XL codestream with the size header alone: what
// GetPictureInfo needs, and nothing to decode.
TBytes JxlCodestreamClaiming(uint32_t Width, uint32_t Height);

// Peak signal-to-noise ratio over every sample, in dB; 99 for equal pictures.
double Psnr(const TTestImage &A, const TTestImage &B);

// One picture of a table of cases against a library's own decode.
struct TToolCase {
    const char *Name;
    uint32_t Width, Height;
    int Channels; // of the picture encoded: 1 grey, 3 RGB, 4 RGBA
    int Depth;    // bits per sample in the file
    bool Lossless;
};
std::ostream &operator<<(std::ostream &Out, const TToolCase &Case);
// Prints one row of the table of how a plug-in's decode compares with the
// library's own, and gives the PSNR.
double ReportMatch(const char *Plugin, const TToolCase &Case, const TTestImage &Ours, const TTestImage &Reference);

// Turns orientation off (LUMORA_NO_ORIENT=1) for as long as it lives.
class TOrientationOff {
public:
    TOrientationOff();
    TOrientationOff(const TOrientationOff &) = delete;
    TOrientationOff &operator=(const TOrientationOff &) = delete;
    ~TOrientationOff();
};
