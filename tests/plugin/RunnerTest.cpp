// The plug-in runner when plug-ins fail: a crash or a hang is that call
// failing, reported once, and the runner comes back for the next call with
// the plug-ins it held.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "Fixtures.h"
#include "platform/kernel/Environment.h"
#include "plugin/SPIModuleLoader.h"

namespace {

class RunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetSPIModuleMode(TSPIModuleMode::mmRunner);
        SetEnvironmentVariable("LUMORA_PLUGIN_TIMEOUT", "1");
        before_ = LoadedSPIModuleCount();
    }
    void TearDown() override
    {
        SetEnvironmentVariable("LUMORA_PLUGIN_TIMEOUT", "");
        EXPECT_EQ(LoadedSPIModuleCount(), before_);
    }

    // The import module of a fixture, which must load.
    static std::unique_ptr<TInSPI> Import(const std::string &Fixture)
    {
        std::unique_ptr<TSPI> spi = CreateSPI(FixtureSPI(Fixture));
        EXPECT_NE(spi, nullptr) << Fixture;
        if (spi == nullptr || !spi->InheritsFrom(TInSPI::ClassInfo()))
            return nullptr;
        return std::unique_ptr<TInSPI>(static_cast<TInSPI *>(spi.release()));
    }

    int before_ = 0;
};

int32_t CallIsSupported(TInSPI &Spi)
{
    std::array<char, 2048> head{};
    std::copy_n("HOSTILE", 7, head.begin());
    return Spi.IsSupported("x.hst", head.data());
}

int32_t CallGetPicture(TInSPI &Spi)
{
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    const int32_t result = Spi.GetPicture(FixtureSPI("in_fx").c_str(), 0, 0, &info, &bits, nullptr, 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
    return result;
}

struct FailureCase {
    const char *Fixture;
    const char *Call;
    int32_t (*Make)(TInSPI &);
    bool Failed;         // what the lost call must count as: false for IsSupported's 0
    const char *Happened;
};
void PrintTo(const FailureCase &C, std::ostream *Os) { *Os << C.Fixture; }

class LostCall : public RunnerTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(LostCall, FailsThatCallReportsItOnceAndTheRunnerComesBack)
{
    const FailureCase &c = GetParam();
    std::unique_ptr<TInSPI> good = Import("in_fx");
    std::unique_ptr<TInSPI> bad = Import(c.Fixture);
    ASSERT_TRUE(good && bad);
    const int first = SPIRunnerProcessId();
    ASSERT_GT(first, 0);

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = c.Make(*bad);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result != 0, c.Failed) << result;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(report, "plug-in runner: " + bad->FileName() + ": " + c.Call + ": the runner " + c.Happened + "\n");

    // The next call finds a new runner that holds both plug-ins again.
    std::array<char, 2048> head{};
    EXPECT_EQ(good->IsSupported("x.fx", head.data()), 44);
    EXPECT_NE(SPIRunnerProcessId(), first);
    EXPECT_EQ(SPIRunnerProcessId() > 0, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.Make(*bad) != 0, c.Failed);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, LostCall,
    testing::Values(FailureCase{"crash_issupported", "IsSupported", &CallIsSupported, false,
                                "ended with signal 11 (Segmentation fault)"},
                    FailureCase{"crash_getpicture", "GetPicture", &CallGetPicture, true,
                                "ended with signal 11 (Segmentation fault)"},
                    FailureCase{"hang_getpicture", "GetPicture", &CallGetPicture, true,
                                "did not answer within 1 s and was stopped"}),
    [](const testing::TestParamInfo<FailureCase> &Info) { return std::string(Info.param.Fixture); });

TEST_F(RunnerTest, ACrashWhileThePluginTellsAboutItselfIsALibraryThatCannotBeLoaded)
{
    const std::string path = FixtureSPI("crash_info");
    testing::internal::CaptureStderr();
    std::unique_ptr<TSPI> spi;
    EXPECT_NO_THROW(spi = CreateSPI(path));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(spi, nullptr);
    EXPECT_EQ(report, "plug-in runner: " + path + ": its load: the runner ended with signal 11 (Segmentation fault)\n");
    try {
        TSPI direct(path);
        FAIL() << "no ESPIFOpenErrorSPI";
    } catch (const ESPIFOpenErrorSPI &e) {
        EXPECT_EQ(e.Message(), path + ":Susie Pluginがロードできませんでした");
    }
}

} // namespace
