// Start-up cost of the plug-in search: a folder of 50 import plug-ins, each
// loaded, probed and constructed a second time, and its extensions registered,
// in process and in the runner (started for each search, as at start-up).
// Beside it, one GetPicture of a 16 x 16 picture: a call's round trip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/Picture.h"
#include "plugin/SPIModuleLoader.h"
#include "plugin/SPIs.h"
#include "tests/common/NullGraphic.h"
#include "tests/common/TempFolder.h"

namespace {

class TBenchGraphic : public TNullGraphic {
    LUMORA_CLASS(TBenchGraphic, TNullGraphic)
};

// Fifty distinct files, so that the loader maps each one of its own.
class TPluginFolder {
public:
    explicit TPluginFolder(int Count)
    {
        const std::string source = std::string(LUMORA_FIXTURE_SPI_DIR) + "/in_jpeg.spi";
        for (int i = 0; i < Count; ++i)
            std::filesystem::copy_file(source, folder_ / ("plugin" + std::to_string(i) + ".spi"));
    }
    // Ends in "/".
    std::string Path() const { return folder_.Path() + "/"; }

private:
    TTempFolder folder_;
};

// The second argument: 0 in process, 1 in the runner that the search starts,
// 2 in a runner started well before (as a viewer may start it ahead of its
// window): the search's own cost without the runner's start.
void BM_Search(benchmark::State &State)
{
    SetSPIModuleMode(State.range(1) != 0 ? TSPIModuleMode::mmRunner : TSPIModuleMode::mmInProcess);
    const int count = static_cast<int>(State.range(0));
    const TPluginFolder folder(count);
    TSPIs::SetDefaultGraphicClass(TBenchGraphic::ClassInfo());
    for (auto _ : State) {
        std::shared_ptr<void> ahead;
        if (State.range(1) == 2) {
            State.PauseTiming();
            ahead = PrepareSPIModules();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            State.ResumeTiming();
        }
        // Start-up ends with the search; the collection goes at the program's end.
        auto spis = std::make_unique<TSPIs>(nullptr);
        spis->SearchOptions = 0;
        spis->Search(folder.Path() + "*.spi");
        if (spis->Count() != count)
            State.SkipWithError("a plug-in was not loaded");
        State.PauseTiming();
        spis.reset();
        ahead.reset();
        TPicture::UnregisterGraphicClass(TBenchGraphic::ClassInfo());
        State.ResumeTiming();
    }
    State.counters["plugins/s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(State.iterations()),
                                                     benchmark::Counter::kIsRate);
    TSPIs::SetDefaultGraphicClass(nullptr);
}

// GetPicture of one small picture by file name, its blocks freed: what a
// call costs beyond the plug-in's own work.
void BM_Call16x16(benchmark::State &State)
{
    SetSPIModuleMode(State.range(0) != 0 ? TSPIModuleMode::mmRunner : TSPIModuleMode::mmInProcess);
    TTempFolder folder;
    const std::string picture = folder / "small.sct";
    {
        std::FILE *f = std::fopen(picture.c_str(), "wb");
        std::fputs("SCRIPTED w=16 h=16\n", f);
        std::fclose(f);
    }
    std::unique_ptr<TSPI> spi = CreateSPI(std::string(LUMORA_SCRIPTED_DIR) + "/scripted.spi");
    auto *in = dynamic_cast<TInSPI *>(spi.get());
    if (in == nullptr) {
        State.SkipWithError("the scripted plug-in did not load");
        return;
    }
    for (auto _ : State) {
        HLOCAL info = nullptr;
        HLOCAL bits = nullptr;
        if (in->GetPicture(picture.c_str(), 0, 0, &info, &bits, nullptr, 0) != 0) {
            State.SkipWithError("GetPicture failed");
            break;
        }
        LocalFree(info);
        LocalFree(bits);
    }
}

} // namespace

BENCHMARK(BM_Search)->Args({50, 0})->Args({50, 1})->Args({50, 2})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Call16x16)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
