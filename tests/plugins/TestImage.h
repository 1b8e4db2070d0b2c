// A picture as plain top-down rows without padding, for exact comparisons.
#pragma once

#include <spi.h>

#include <cstdint>
#include <ostream>
#include <vector>

struct TTestImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int Channels = 0;            // 1 = palette index, 3 = BGR, 4 = BGRA
    std::vector<RGBQUAD> Colors; // for Channels 1
    std::vector<uint8_t> Pixels; // Width * Height * Channels

    uint8_t *At(uint32_t X, uint32_t Y) { return &Pixels[(size_t(Y) * Width + X) * Channels]; }
    const uint8_t *At(uint32_t X, uint32_t Y) const { return &Pixels[(size_t(Y) * Width + X) * Channels]; }
};

TTestImage MakeImage(uint32_t Width, uint32_t Height, int Channels);
// A busy pattern that differs from row to row and column to column, so a
// swapped channel, a flipped row or a lost pixel shows.
TTestImage MakePattern(uint32_t Width, uint32_t Height, int Channels);
// Palette images expanded to BGR or BGRA, for comparing with a decode that
// does not keep indices.
TTestImage Expand(const TTestImage &Image, int Channels);

bool operator==(const RGBQUAD &A, const RGBQUAD &B);
bool operator==(const TTestImage &A, const TTestImage &B);
// The first differing pixel, so a failure says where.
std::ostream &operator<<(std::ostream &Out, const TTestImage &Image);
std::string FirstDifference(const TTestImage &A, const TTestImage &B);
