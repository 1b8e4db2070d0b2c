// Start-up cost of the plug-in search: a folder of 50 import plug-ins, each
// loaded, probed and constructed a second time, and its extensions registered.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/Picture.h"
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

void BM_Search(benchmark::State &State)
{
    const int count = static_cast<int>(State.range(0));
    const TPluginFolder folder(count);
    TSPIs::SetDefaultGraphicClass(TBenchGraphic::ClassInfo());
    for (auto _ : State) {
        {
            TSPIs spis(nullptr);
            spis.SearchOptions = 0;
            spis.Search(folder.Path() + "*.spi");
            if (spis.Count() != count)
                State.SkipWithError("a plug-in was not loaded");
        }
        State.PauseTiming();
        TPicture::UnregisterGraphicClass(TBenchGraphic::ClassInfo());
        State.ResumeTiming();
    }
    State.counters["plugins/s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(State.iterations()),
                                                     benchmark::Counter::kIsRate);
    TSPIs::SetDefaultGraphicClass(nullptr);
}

} // namespace

BENCHMARK(BM_Search)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
