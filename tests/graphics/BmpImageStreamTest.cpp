/*
 * Drives a stream of fixed capacity over one block, then over a small head followed by a block of
 * pixel rows it was handed. Reads and writes cross the seam between the two parts, and the block
 * is then taken back out. A file-wide counter, reset at the start of the second test, records when
 * the block is freed.
 */
#include <gtest/gtest.h>

#include "platform/graphics/BmpImageStream.h"
#include "platform/rtl/Exception.h"

namespace {

TEST(BmpImageStreamTest, HoldsExactlyItsCapacity)
{
    TBmpImageStream stream(6);
    stream.WriteBuffer("abcd", 4);
    try {
        // Six bytes less the four written leave room for "ef". Those two are kept although the
        // call raises, as the later read of "cdef" shows.
        stream.WriteBuffer("efg", 3);
        FAIL() << "wrote past the capacity";
    } catch (const EWriteError &e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }
    EXPECT_EQ(stream.Size(), 6) << "as far as it goes";
    stream.SetPosition(2);
    char out[8] = {};
    EXPECT_EQ(stream.Read(out, 8), 4);
    EXPECT_EQ(std::string(out), "cdef");
    EXPECT_EQ(stream.Read(out, 8), 0);
    // A negative position is accepted, but reads and writes there move 0 bytes.
    stream.SetPosition(-3);
    EXPECT_EQ(stream.Read(out, 1), 0);
    EXPECT_EQ(stream.Write("x", 1), 0);
}

} // namespace

namespace {

int released = 0;

void CountRelease(void *)
{
    ++released;
}

TEST(BmpImageStreamTest, AHeadAndABlockOfRowsReadAsOneImage)
{
    released = 0;
    uint8_t rows[6] = {'r', 's', 't', 'u', 'v', 'w'};
    {
        // The block holds more than the image takes of it.
        TBmpImageStream stream(std::vector<uint8_t>{'B', 'M', 'x'}, AdoptPixelMemory(rows, 6, &CountRelease, nullptr),
                               4);
        EXPECT_EQ(stream.Size(), 7);
        EXPECT_EQ(stream.Memory(), nullptr) << "two parts are not one run";
        char out[16] = {};
        stream.SetPosition(1);
        EXPECT_EQ(stream.Read(out, 16), 6);
        EXPECT_EQ(std::string(out), "Mxrstu");
        // Position 2 is the last head byte, so 'X' lands in the head and 'Y' in rows[0].
        stream.SetPosition(2);
        stream.WriteBuffer("XY", 2);
        EXPECT_EQ(rows[0], 'Y') << "written through into the block";
        uint8_t *at = nullptr;
        EXPECT_EQ(stream.ReleaseMemory(2, 2, at), nullptr) << "the head is no part of the block";
        EXPECT_EQ(stream.ReleaseMemory(4, 4, at), nullptr) << "past the image";
        EXPECT_EQ(stream.Size(), 7);
        TPixelMemory block = stream.ReleaseMemory(4, 3, at);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(at, rows + 1);
        EXPECT_EQ(stream.Size(), 0);
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1) << "given back once, by whoever holds it last";
}

} // namespace
