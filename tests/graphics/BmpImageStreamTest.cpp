#include <gtest/gtest.h>

#include "platform/graphics/BmpImageStream.h"
#include "platform/rtl/Exception.h"

namespace {

TEST(BmpImageStreamTest, HoldsExactlyItsCapacity)
{
    TBmpImageStream stream(6);
    stream.WriteBuffer("abcd", 4);
    try {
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
    stream.SetPosition(-3);
    EXPECT_EQ(stream.Read(out, 1), 0);
    EXPECT_EQ(stream.Write("x", 1), 0);
}

} // namespace
