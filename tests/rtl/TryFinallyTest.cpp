#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/rtl/TryFinally.h"

TEST(TryFinally, RunsTheFinalStepAfterTheBody)
{
    std::string steps;
    TryFinally([&] { steps += "body "; }, [&] { steps += "final"; });
    EXPECT_EQ(steps, "body final");
}

TEST(TryFinally, RunsTheFinalStepWhenTheBodyThrowsAndPassesTheErrorOn)
{
    std::string steps;
    EXPECT_THROW(TryFinally([&] { throw std::runtime_error("body"); }, [&] { steps += "final"; }),
                 std::runtime_error);
    EXPECT_EQ(steps, "final");
}

// A progress handler may abort in the ending report: its error must pass on,
// not end the program as it would from a destructor during unwinding.
TEST(TryFinally, AnErrorOfTheFinalStepPassesOnInPlaceOfTheBodys)
{
    try {
        TryFinally([] { throw std::runtime_error("body"); }, [] { throw std::logic_error("final"); });
        FAIL() << "nothing was thrown";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "final");
    }
    EXPECT_THROW(TryFinally([] {}, [] { throw std::logic_error("final"); }), std::logic_error);
}
