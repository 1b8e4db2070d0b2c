// Real folders for the tests: temporary folders with small BMP pictures in
// them, the current directory put back afterwards, and a listing's entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/CurrentDirGuard.h"
#include "tests/common/TempFolder.h"

// A 24-bit BMP file image of Width x Height in one colour (0xRRGGBB).
inline std::string BmpBytes(int Width, int Height, uint32_t Rgb)
{
    const int stride = (Width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(stride * Height);
    std::string b;
    auto u16 = [&](uint32_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    b += "BM";
    u32(54 + imageSize);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<uint32_t>(Width));
    u32(static_cast<uint32_t>(Height));
    u16(1);
    u16(24);
    u32(0);
    u32(imageSize);
    u32(3780);
    u32(3780);
    u32(0);
    u32(0);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            b += static_cast<char>(Rgb & 0xFF);
            b += static_cast<char>((Rgb >> 8) & 0xFF);
            b += static_cast<char>((Rgb >> 16) & 0xFF);
        }
        b.append(static_cast<size_t>(stride - Width * 3), '\0');
    }
    return b;
}

inline std::vector<std::string> Entries(int Count, const auto &Get)
{
    std::vector<std::string> v;
    for (int i = 0; i < Count; ++i)
        v.push_back(Get(i));
    return v;
}
