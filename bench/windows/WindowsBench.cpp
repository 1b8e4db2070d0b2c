// Windows plug-ins under Wine: a warm decode of a 6000 x 4000 picture through
// the i686 runner beside the same fixture's ELF build through the Linux
// runner, the first call of a new runner with the prefix made already, and a
// search over 20 unchanged Windows plug-ins (from the cache, no Wine) beside
// a search over none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/Picture.h"
#include "plugin/PluginRunner.h"
#include "plugin/SPI.h"
#include "plugin/SPIModuleLoader.h"
#include "plugin/SPIs.h"
#include "tests/common/NullGraphic.h"
#include "tests/common/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class TBenchGraphic : public TNullGraphic {
    LUMORA_CLASS(TBenchGraphic, TNullGraphic)
};

// The runners beside the Linux one, a Wine prefix and information cache of
// the benchmark's own, the pictures.
struct TSetting {
    TTempFolder Cache;
    TTempFolder Work;
    std::string Big;
    std::string Small;
    TSetting()
    {
        ::setenv("LUMORA_PLUGIN_RUNNER", LUMORA_RUNNER, 1);
        ::setenv("XDG_CACHE_HOME", Cache.Path().c_str(), 1);
        SetSPIModuleMode(TSPIModuleMode::mmRunner);
        TSPIs::SetDefaultGraphicClass(TBenchGraphic::ClassInfo());
        Big = Work.Path() + "/big.sct";
        Small = Work.Path() + "/small.sct";
        std::ofstream(Big) << "SCRIPTED w=6000 h=4000 seed=1\n";
        std::ofstream(Small) << "SCRIPTED w=16 h=16 seed=1\n";
    }
};

TSetting &Setting()
{
    static TSetting setting;
    return setting;
}

// A folder holding Count copies of a plug-in; ends in "/".
std::string PluginFolder(const std::string &Name, const std::string &Plugin, int Count)
{
    const std::string folder = Setting().Work.Path() + "/" + Name + "/";
    fs::create_directories(folder);
    for (int i = 0; i < Count; ++i)
        fs::copy_file(Plugin, folder + "p" + std::to_string(i) + ".spi", fs::copy_options::overwrite_existing);
    return folder;
}

std::unique_ptr<TSPIs> Search(const std::string &Folder)
{
    auto spis = std::make_unique<TSPIs>(nullptr);
    spis->SearchOptions = 0;
    spis->Search(Folder + "*.spi");
    return spis;
}

bool Decode(const TSPIs &Spis, const std::string &Picture, benchmark::State &State)
{
    auto *spi = dynamic_cast<TInSPI *>(Spis.Items(0));
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    if (spi == nullptr || spi->GetPicture(Picture.c_str(), 0, 0, &info, &bits, nullptr, 0) != 0) {
        State.SkipWithError("the picture did not decode");
        return false;
    }
    // The host reads the pixels: every page of them counts.
    const auto *p = static_cast<const volatile unsigned char *>(LocalLock(bits));
    unsigned sum = 0;
    for (size_t i = 0; i < LocalSize(bits); i += 4096)
        sum += p[i];
    benchmark::DoNotOptimize(sum);
    LocalUnlock(bits);
    LocalFree(info);
    LocalFree(bits);
    return true;
}

void WarmDecode(benchmark::State &State, const std::string &Plugin, const char *Name)
{
    const std::unique_ptr<TSPIs> spis = Search(PluginFolder(Name, Plugin, 1));
    if (spis->Count() != 1) {
        State.SkipWithError("the plug-in did not load");
        return;
    }
    if (!Decode(*spis, Setting().Big, State))
        return;
    for (auto _ : State)
        if (!Decode(*spis, Setting().Big, State))
            return;
}

void BM_WarmDecodeElf(benchmark::State &State)
{
    WarmDecode(State, LUMORA_SCRIPTED_SPI, "elf");
}

void BM_WarmDecodeWindows32(benchmark::State &State)
{
    WarmDecode(State, LUMORA_WINDOWS_SCRIPTED_SPI, "windows");
}

// A new runner for each: the collection from the cache, then its first call.
void BM_FirstCallWindows32(benchmark::State &State)
{
    const std::string folder = PluginFolder("first", LUMORA_WINDOWS_SCRIPTED_SPI, 1);
    Search(folder);
    for (auto _ : State) {
        std::unique_ptr<TSPIs> spis = Search(folder);
        if (spis->Count() != 1 || !Decode(*spis, Setting().Small, State))
            return;
        // The runner ends with the collection, outside the time.
        State.PauseTiming();
        spis.reset();
        State.ResumeTiming();
    }
}

void SearchFolder(benchmark::State &State, const std::string &Folder, int Count)
{
    Search(Folder);
    for (auto _ : State) {
        const std::unique_ptr<TSPIs> spis = Search(Folder);
        if (spis->Count() != Count)
            State.SkipWithError("not every plug-in was loaded");
        if (TPluginRunner::RunningProcessId(TRunnerKind::rkWindows32) != 0)
            State.SkipWithError("the search started Wine");
        State.PauseTiming();
        TPicture::UnregisterGraphicClass(TBenchGraphic::ClassInfo());
        State.ResumeTiming();
    }
}

void BM_SearchCachedWindows32(benchmark::State &State)
{
    SearchFolder(State, PluginFolder("twenty", LUMORA_WINDOWS_SCRIPTED_SPI, 20), 20);
}

void BM_SearchNone(benchmark::State &State)
{
    SearchFolder(State, PluginFolder("none", LUMORA_WINDOWS_SCRIPTED_SPI, 0), 0);
}

} // namespace

BENCHMARK(BM_WarmDecodeElf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmDecodeWindows32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCallWindows32)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCachedWindows32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNone)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
