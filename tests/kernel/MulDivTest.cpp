#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/kernel/MulDiv.h"

namespace {

struct MulDivCase {
    int32_t number, numerator, denominator, result;
};

const MulDivCase kCases[] = {
    // Rounding to the nearest, halves away from zero, in every sign.
    {5, 1, 2, 3},
    {-5, 1, 2, -3},
    {5, -1, 2, -3},
    {5, 1, -2, -3},
    {-5, -1, -2, -3},
    {-5, 1, -2, 3},
    {7, 1, 2, 4},
    {1, 1, 3, 0},
    {2, 1, 3, 1},
    {-2, 1, 3, -1},
    {-1, 1, 3, 0},
    {10, 10, 4, 25},
    {0, 97, 100, 0},
    {0, 0, 1, 0},
    // No denominator.
    {1, 97, 0, -1},
    {0, 0, 0, -1},
    {INT32_MIN, INT32_MIN, 0, -1},
    // A 64-bit intermediate: the product does not overflow.
    {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
    {65536, 65536, 4, 1 << 30},
    {1000000, 1000000, 1000000, 1000000},
    {INT32_MIN, 1, 1, INT32_MIN},
    {INT32_MIN, -1, -1, INT32_MIN},
    // Results that do not fit 32 bits.
    {INT32_MAX, 2, 1, -1},
    {INT32_MIN, -1, 1, -1},
    {INT32_MIN, 1, -1, -1},
    {65536, 65536, 2, -1},
    {INT32_MIN, INT32_MIN, 1, -1},
    {INT32_MAX, INT32_MAX, 2, -1},
    // Just inside and just outside after rounding.
    {INT32_MAX, 2, 2, INT32_MAX},
    {INT32_MAX, 3, 3, INT32_MAX},
    {-1, INT32_MAX, -1, INT32_MAX},
};

TEST(MulDiv, RoundingSignZeroAndOverflow)
{
    for (const auto &c : kCases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

// A plug-in's progress as the decode loop reports it: MulDiv(Num, 97, Denom)
// + 2, one unsigned byte.
TEST(MulDiv, PluginProgressPercentages)
{
    struct Progress {
        int32_t num, denom;
        uint8_t percent;
    };
    const Progress cases[] = {
        {0, 100, 2},   {100, 100, 99}, {1, 2, 51},     {1, 3, 34},   {2, 3, 67}, {5, 0, 1},
        {0, 0, 1},     {300, 100, 37}, {-100, 100, 161}, {50, 100, 51}, {7, 7, 99}, {1, 1000, 2},
        {999, 1000, 99}, {INT32_MAX, INT32_MAX, 99},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<uint8_t>(MulDiv(c.num, 97, c.denom) + 2), c.percent) << c.num << "/" << c.denom;
}

} // namespace
