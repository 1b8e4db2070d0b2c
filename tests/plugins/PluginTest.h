// A fixture that proves every test leaves no local-memory block behind.
#pragma once

#include <gtest/gtest.h>

#include <spi.h>

class TLeakCheckedTest : public ::testing::Test {
protected:
    // The count taken here is a baseline, so blocks that were already alive do not fail the test;
    // a fixture that overrides SetUp has to call this one or compare against zero.
    void SetUp() override { live_ = LocalLiveCount(); }
    void TearDown() override { EXPECT_EQ(LocalLiveCount(), live_) << "local-memory blocks leaked"; }

private:
    size_t live_ = 0;
};

template <typename T>
class TLeakCheckedParamTest : public ::testing::TestWithParam<T> {
protected:
    void SetUp() override { live_ = LocalLiveCount(); }
    void TearDown() override { EXPECT_EQ(LocalLiveCount(), live_) << "local-memory blocks leaked"; }

private:
    size_t live_ = 0;
};
