/*
 * Compares what a plugin decodes with reference images. ExpectUpright asks for the size and the
 * pixels twice, first turned by the orientation, then as stored while TNoOrient keeps the
 * environment variable set. KeptRows measures how much of a partly decoded picture is right and
 * fails the running test if the rest is not plain fill.
 */
#include "tests/plugins/PluginChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/plugins/TestMetadata.h"

namespace {

// Sets LUMORA_NO_ORIENT for one scope.
class TNoOrient {
public:
    TNoOrient() { setenv("LUMORA_NO_ORIENT", "1", 1); }
    ~TNoOrient() { unsetenv("LUMORA_NO_ORIENT"); }
    TNoOrient(const TNoOrient &) = delete;
    TNoOrient &operator=(const TNoOrient &) = delete;
};

} // namespace

void ExpectUpright(const TSpiPlugin &Plugin, const TBytes &File, const TTestImage &Stored, int O)
{
    // Orientations 5 to 8 exchange width and height.
    const bool swapped = O >= 5 && O <= 8;
    PictureInfo info{};
    ASSERT_EQ(Plugin.PictureInfo(File, info), SPI_SUCCESS);
    EXPECT_EQ(info.width, int32_t(swapped ? Stored.Height : Stored.Width));
    EXPECT_EQ(info.height, int32_t(swapped ? Stored.Width : Stored.Height));
    const TDecoded decoded = Plugin.Picture(File);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_TRUE(decoded.PaddingZero);
    const TTestImage upright = Oriented(Stored, O);
    EXPECT_TRUE(decoded.Image == upright) << FirstDifference(decoded.Image, upright);

    // Lasts until the function returns, so the upright checks have to come before it.
    const TNoOrient off;
    ASSERT_EQ(Plugin.PictureInfo(File, info), SPI_SUCCESS);
    EXPECT_EQ(info.width, int32_t(Stored.Width));
    const TDecoded asStored = Plugin.Picture(File);
    EXPECT_TRUE(asStored.Image == Stored) << FirstDifference(asStored.Image, Stored);
}

uint32_t KeptRows(const TTestImage &Decoded, const TTestImage &Truth, uint8_t Fill)
{
    EXPECT_EQ(Decoded.Width, Truth.Width);
    const size_t row = size_t(Truth.Width) * size_t(Truth.Channels);
    uint32_t kept = 0;
    // Whole rows are compared from the top, so a single differing byte ends the kept part.
    while (kept < Truth.Height && kept < Decoded.Height &&
           std::equal(Decoded.At(0, kept), Decoded.At(0, kept) + row, Truth.At(0, kept)))
        ++kept;
    for (uint32_t y = kept; y < Decoded.Height; ++y)
        for (size_t i = 0; i < row; ++i)
            if (Decoded.At(0, y)[i] != Fill) {
                ADD_FAILURE() << "row " << y << " is neither decoded nor filled";
                return kept;
            }
    return kept;
}
