// Pictures for the tool's tests: scripted plug-in data, a small BMP file, and
// readers for what the tool writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The first line the scripted plug-in reads, e.g. "SCRIPTED w=3 h=2\n".
std::string ScriptedData(const std::string &Keys);
// The same behind a 128-byte MacBinary header.
std::string MacBinary(const std::string &Data);

// The pixel block the scripted plug-in makes: byte i is (i * 7 + Seed) & 255.
std::vector<uint8_t> ScriptedBits(size_t Size, int Seed);
// Its colour entry i as red, green, blue.
void ScriptedColor(int Index, uint8_t &Red, uint8_t &Green, uint8_t &Blue);

// A bottom-up BMP file of the given header fields, colour table and rows.
std::string BmpFile(int32_t Width, int32_t Height, uint16_t BitCount, const std::vector<uint8_t> &Colors,
                    const std::vector<uint8_t> &Bits);

struct TRgbImage {
    uint32_t Width = 0, Height = 0;
    bool Indexed = false;
    int BitDepth = 0;
    bool HasAlpha = false;
    std::vector<uint8_t> Rgb;    // top row first, three bytes a pixel
    std::vector<uint8_t> Alpha;  // top row first, one byte a pixel
};
// Decodes a PNG file image; fails the test when it is not one.
TRgbImage ReadPng(const std::string &Bytes);

// An 8-bit RGB (or RGBA) PNG file image of the given pixels, top row first.
std::string PngFile(uint32_t Width, uint32_t Height, const std::vector<uint8_t> &Pixels, bool Alpha);
// The PNG file with an eXIf chunk after its header, saying EXIF orientation O.
std::string WithExifOrientation(const std::string &Png, int O);

std::string ReadFile(const std::string &Path);
void WriteFile(const std::string &Path, const std::string &Bytes);
