/*
 * Checks the text helpers for comparison, case mapping and formatting. Comparison results are
 * reduced to their sign, and each table row is tried in both directions, so antisymmetry is
 * checked along with order and equality.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/rtl/Text.h"

namespace {

int Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(Text, CompareTextFoldsAsciiLettersOnly)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"Plug-In", "plug-in", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {"", "a", -1},
        // Upper-case folding puts "_" after the letters.
        {"A_", "AZ", 1},
        {"a[", "AZ", 1},
        // Bytes beyond ASCII are never folded.
        {"é", "É", 1},
        {"\xC3\xA9", "\xC3\x89", 1},
        {"ä.jpg", "ä.JPG", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(CompareText(c.b, c.a)), -c.sign);
        EXPECT_EQ(SameText(c.a, c.b), c.sign == 0);
    }
}

TEST(Text, CaseMappingIsAsciiOnly)
{
    EXPECT_EQ(UpperCase("straße.jpg"), "STRAßE.JPG");
    EXPECT_EQ(LowerCase("ÀBC.PNG"), "Àbc.png");
    // The explicit length keeps the NUL and the letter after it, so a mapping that stopped at the
    // NUL would fail.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(UpperCase(withNul), std::string("A\0B", 3));
    // These four characters are the direct neighbours of the ASCII letter ranges, where an
    // off-by-one bound would show.
    EXPECT_EQ(LowerCase("@[`{"), "@[`{");
    EXPECT_EQ(UpperCase("@[`{"), "@[`{");
}

TEST(Text, FormatGrowsPastAnyBuffer)
{
    const std::string big(1000, 'x');
    EXPECT_EQ(Format("%s-%d", big.c_str(), 7), big + "-7");
    EXPECT_EQ(Format("%s", ""), "");
}

} // namespace
