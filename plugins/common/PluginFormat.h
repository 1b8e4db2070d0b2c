// What one plug-in supplies, and the export bodies that every plug-in shares:
// argument checks, input, result blocks, and no C++ exception ever crossing
// the C boundary.
#pragma once

#include <spi.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "DibBlocks.h"
#include "Progress.h"

struct TPictureHead {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int BitCount = 24; // of the DIB that GetPicture makes
    uint16_t XDpi = 0;  // 0 when the file does not say
    uint16_t YDpi = 0;
    int Orientation = 1; // EXIF's 1..8, when the head says it cheaply
};

// Both run only on data whose head matched the signature.
using TReadHead = int32_t (*)(const uint8_t *Data, size_t Size, TPictureHead &Head);
using TDecode = int32_t (*)(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress);

// What a plug-in tells of itself and how it knows its files: all that a
// search asks, and nothing of the codec library.
struct TPluginFace {
    std::span<const char *const> Info; // GetPluginInfo's texts, from InfoNo 0
    size_t SignatureSize;
    bool (*Matches)(const uint8_t *Head); // Head holds SignatureSize bytes
};

struct TPluginFormat {
    const TPluginFace &Face;
    TReadHead ReadHead;
    TDecode Decode;
};

int32_t PluginGetInfo(const TPluginFace &Face, int32_t InfoNo, char *Buf, int32_t BufLen);
int32_t PluginIsSupported(const TPluginFace &Face, const void *Head);
int32_t PluginGetPictureInfo(const TPluginFormat &Format, const char *Buf, intptr_t Len, uint32_t Flag,
                             PictureInfo *Info);
int32_t PluginGetPicture(const TPluginFormat &Format, const char *Buf, intptr_t Len, uint32_t Flag,
                         HLOCAL *InfoHandle, HLOCAL *BitsHandle, SPI_PROGRESS Callback, intptr_t UserData);

// Pixels per metre for a density in dots per inch.
int32_t DpiToPelsPerMeter(uint32_t Dpi);
// Dots per inch, rounded and bounded to 16 bits, for a resolution per unit.
uint16_t ToDpi(double PerUnit, double UnitsPerInch);

// Each plug-in defines its face and its format once; plugins/common/Exports.cpp
// turns them into the exports. On Linux the .spi holds the face alone
// (CodecExports.cpp), and the format with its codec library is loaded
// beside it on the first call that reads a picture.
extern const TPluginFace ThePluginFace;
extern const TPluginFormat ThePluginFormat;
