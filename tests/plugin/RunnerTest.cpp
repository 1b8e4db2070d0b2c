// The plug-in runner when plug-ins fail: a crash or a hang is that call
// failing, reported once, and the runner comes back for the next call with
// the plug-ins it held.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "Fixtures.h"
#include "platform/kernel/Environment.h"
#include "plugin/SPIModuleLoader.h"
#include "tests/common/TempFolder.h"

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

// A handler that calls a plug-in which crashes the runner, while another
// plug-in waits for that handler's answer: the handler's call is lost and
// reported, the waiting call is lost with it (without a report of its own
// or a wait for its time limit), whether or not the handler's next call
// started a new runner meanwhile.
struct NestedLossCase {
    const char *Name;
    bool CallAgain;  // the handler calls the good plug-in after the crash
    std::vector<int32_t> Results;
};
void PrintTo(const NestedLossCase &C, std::ostream *Os) { *Os << C.Name; }

class NestedLoss : public RunnerTest, public testing::WithParamInterface<NestedLossCase> {
protected:
    struct THandler {
        TInSPI *Bad = nullptr;
        TInSPI *Good = nullptr;
        bool CallAgain = false;
        std::vector<int32_t> Results;
    };

    static int32_t SPI_CALL Progress(int32_t, int32_t, intptr_t UserData)
    {
        auto &handler = *reinterpret_cast<THandler *>(UserData);
        if (handler.Results.empty()) {
            handler.Results.push_back(CallIsSupported(*handler.Bad));
            if (handler.CallAgain)
                handler.Results.push_back(CallIsSupported(*handler.Good));
        }
        return 0;
    }
};

TEST_P(NestedLoss, TheWaitingCallIsLostWithTheRunner)
{
    TTempFolder folder;
    const std::string picture = folder.Write("p.sct", "SCRIPTED prog=1/3,2/3\n");
    std::unique_ptr<TSPI> scripted = CreateSPI(std::string(LUMORA_SCRIPTED_DIR) + "/scripted.spi");
    auto *good = dynamic_cast<TInSPI *>(scripted.get());
    std::unique_ptr<TInSPI> bad = Import("crash_issupported");
    ASSERT_TRUE(good && bad);
    THandler handler{bad.get(), good, GetParam().CallAgain, {}};

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    const int32_t result =
        good->GetPicture(picture.c_str(), 0, 0, &info, &bits, &Progress, reinterpret_cast<intptr_t>(&handler));
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(result, 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "the waiting call waited for its time limit";
    // The crash counts as "not supported"; a call after it is answered by a
    // new runner (the scripted plug-in knows no "HOSTILE" head).
    EXPECT_EQ(handler.Results, GetParam().Results);
    EXPECT_EQ(report, "plug-in runner: " + bad->FileName() + ": IsSupported: the runner ended with signal 11 "
                      "(Segmentation fault)\n");

    // Both plug-ins are there for the next call.
    HLOCAL again = nullptr;
    HLOCAL againBits = nullptr;
    EXPECT_EQ(good->GetPicture(picture.c_str(), 0, 0, &again, &againBits, nullptr, 0), 0);
    LocalFree(again);
    LocalFree(againBits);
}

INSTANTIATE_TEST_SUITE_P(Handlers, NestedLoss,
                         testing::Values(NestedLossCase{"crash_only", false, {0}},
                                         NestedLossCase{"crash_then_call", true, {0, 0}}),
                         [](const testing::TestParamInfo<NestedLossCase> &Info) { return std::string(Info.param.Name); });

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
