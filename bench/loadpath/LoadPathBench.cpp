// The viewer's whole load path for a JPEG (TPicture.LoadFromFile ->
// TSPIBitmap -> ifjpeg.spi -> BMP in memory -> bitmap) beside the plug-in's
// own GetPicture of the same file and a libjpeg-turbo decode of it in this
// process. The plug-ins are Lumora's own, found beside the viewer.
//   bench_loadpath [--picture=FILE.jpg] [--peak-memory] [benchmark flags]
// Beside them, the least a plug-in search has to do: open, ask and close the
// same 50 libraries that bench_plugin searches.
// Without --picture a 6000 x 4000 JPEG is made first. --peak-memory loads the
// picture once instead, reads its pixels as a view does, and prints, as JSON,
// the maximum resident size before and after; run it in a fresh process so
// that nothing earlier sets the peak.
// With the plug-ins in the runner it prints the runner's too, and the bytes of
// the pixel block that both map (the same pages, counted in both).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/JpegReference.h"
#include "decode/SPIBmpUnit.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/Exception.h"
#include "plugin/RemoteSPIModule.h"
#include "plugin/SPI.h"
#include "plugin/SPIs.h"
#include "tests/common/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string PicturePath;

[[noreturn]] void Fail(const std::string &Message)
{
    std::fprintf(stderr, "bench_loadpath: %s\n", Message.c_str());
    std::exit(1);
}

std::vector<unsigned char> ReadFile(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        Fail("cannot read " + Path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A smooth picture with fine texture, as a photograph has; quality 90.
void WriteJpeg(const std::string &Path, int Width, int Height)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(Path.c_str(), "wb"), &std::fclose);
    if (!file)
        Fail("cannot write " + Path);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file.get());
    c.image_width = static_cast<JDIMENSION>(Width);
    c.image_height = static_cast<JDIMENSION>(Height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(Width) * 3);
    uint32_t seed = 12345;
    while (c.next_scanline < c.image_height) {
        const unsigned y = c.next_scanline;
        for (size_t x = 0; x < size_t(Width); ++x) {
            seed = seed * 1103515245u + 12345u;
            const unsigned noise = (seed >> 16) & 31;
            row[x * 3] = static_cast<unsigned char>(x * 255 / size_t(Width) + noise);
            row[x * 3 + 1] = static_cast<unsigned char>(y / 16 + x / 40 + noise / 2);
            row[x * 3 + 2] = static_cast<unsigned char>(200 - noise);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
}

struct TSetup {
    TSPIBmpUnit unit;
    TSPIs spis{nullptr};
    TInSPI *jpeg = nullptr;

    TSetup()
    {
        spis.SearchOptions = 0;
        spis.Search(std::string(LUMORA_PLUGIN_DIR) + "/*.spi");
        for (int i = 0; i < spis.Count(); ++i)
            if (fs::path(spis.Items(i)->FileName()).filename() == "ifjpeg.spi")
                jpeg = dynamic_cast<TInSPI *>(spis.Items(i));
        if (jpeg == nullptr)
            Fail("ifjpeg.spi did not load from " LUMORA_PLUGIN_DIR);
    }
};

TSetup &Setup()
{
    static TSetup setup;
    return setup;
}

int32_t LoadWholePath()
{
    TPicture picture;
    picture.LoadFromFile(PicturePath);
    return picture.Width();
}

long long MinorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The page faults show whether the big blocks got huge pages this time.
void BM_LoadPath(benchmark::State &State)
{
    const long long faults = MinorFaults();
    for (auto _ : State)
        benchmark::DoNotOptimize(LoadWholePath());
    State.counters["faults/load"] = double(MinorFaults() - faults) / double(std::max<int64_t>(State.iterations(), 1));
}
// A load takes a good part of a second; two seconds give each repetition several.
BENCHMARK(BM_LoadPath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

bool PluginGetPicture()
{
    HLOCAL info = nullptr, bits = nullptr;
    if (Setup().jpeg->GetPicture(PicturePath.c_str(), 0, SPI_INPUT_FILE, &info, &bits, nullptr, 0) != 0)
        return false;
    LocalFree(info);
    LocalFree(bits);
    return true;
}

void BM_IfjpegGetPicture(benchmark::State &State)
{
    for (auto _ : State)
        if (!PluginGetPicture()) {
            State.SkipWithError("GetPicture failed");
            break;
        }
}
BENCHMARK(BM_IfjpegGetPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The codec alone, on the file read into memory.
void DecodeJpeg()
{
    DecodeJpegToDibRows(ReadFile(PicturePath));
}

void BM_LibjpegDecode(benchmark::State &State)
{
    for (auto _ : State)
        DecodeJpeg();
}
BENCHMARK(BM_LibjpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The path's own cost is a small difference of two large times; measured
// back to back in each iteration, with the decode beside them, a change of
// load on the machine hits all three alike.
void BM_PathOwnCost(benchmark::State &State)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration whole{}, plugin{}, decode{};
    for (auto _ : State) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(LoadWholePath());
        const auto t1 = Clock::now();
        if (!PluginGetPicture()) {
            State.SkipWithError("GetPicture failed");
            break;
        }
        const auto t2 = Clock::now();
        DecodeJpeg();
        decode += Clock::now() - t2;
        whole += t1 - t0;
        plugin += t2 - t1;
    }
    const auto ms = [&](Clock::duration D) {
        return std::chrono::duration<double, std::milli>(D).count() / double(std::max<int64_t>(State.iterations(), 1));
    };
    State.counters["own_ms"] = ms(whole - plugin);
    State.counters["decode_ms"] = ms(decode);
    State.counters["own_share"] = ms(whole - plugin) / ms(decode);
}
BENCHMARK(BM_PathOwnCost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Copies of one fixture plug-in, so that the loader maps each one of its own.
class TPluginCopies {
public:
    explicit TPluginCopies(int Count)
    {
        for (int i = 0; i < Count; ++i) {
            paths_.push_back(folder_ / ("plugin" + std::to_string(i) + ".spi"));
            fs::copy_file(std::string(LUMORA_FIXTURE_SPI_DIR) + "/in_jpeg.spi", paths_.back());
        }
    }
    const std::vector<std::string> &Paths() const { return paths_; }

private:
    TTempFolder folder_;
    std::vector<std::string> paths_;
};

void BM_BareLoads(benchmark::State &State)
{
    const TPluginCopies copies(static_cast<int>(State.range(0)));
    using TGetPluginInfo = int32_t (*)(int32_t, char *, int32_t);
    char text[256];
    const auto loadAll = [&] {
        for (const std::string &path : copies.Paths()) {
            void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
                return false;
            const auto info = reinterpret_cast<TGetPluginInfo>(::dlsym(library, "GetPluginInfo"));
            for (int32_t n = 0; info != nullptr && n < 64 && info(n, text, sizeof text) > 0; ++n)
                benchmark::DoNotOptimize(text);
            ::dlclose(library);
            if (info == nullptr)
                return false;
        }
        return true;
    };
    for (auto _ : State)
        if (!loadAll()) {
            State.SkipWithError("a plug-in did not load");
            break;
        }
}
BENCHMARK(BM_BareLoads)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

long long MaxResidentBytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// The runner's maximum resident size so far; 0 when none runs.
long long RunnerMaxResidentBytes()
{
    const int runner = SPIRunnerProcessId();
    if (runner <= 0)
        return 0;
    std::ifstream status("/proc/" + std::to_string(runner) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

int PrintPeakMemory()
{
    Setup();
    const long long baseline = MaxResidentBytes();
    const long long runnerBaseline = RunnerMaxResidentBytes();
    TPicture picture;
    picture.LoadFromFile(PicturePath);
    // Every pixel read once, as a view of the picture reads them: a block
    // taken over from the runner is resident here only once it is read.
    auto *bitmap = dynamic_cast<TBitmap *>(picture.Graphic());
    if (bitmap == nullptr || bitmap->Bits() == nullptr)
        Fail("the picture did not load as a bitmap");
    const auto *bits = static_cast<const unsigned char *>(bitmap->Bits());
    const size_t rows = static_cast<size_t>(picture.Width() * 3 + 3) / 4 * 4 * static_cast<size_t>(picture.Height());
    unsigned sum = 0;
    for (size_t i = 0; i < rows; i += 4096)
        sum += bits[i];
    benchmark::DoNotOptimize(sum);
    const long long peak = MaxResidentBytes();
    const long long runnerPeak = RunnerMaxResidentBytes();
    const long long shared = runnerPeak > 0 ? static_cast<long long>(picture.Width() * 3 + 3) / 4 * 4 * picture.Height() : 0;
    std::printf("{\"baseline_bytes\": %lld, \"peak_bytes\": %lld, \"runner_baseline_bytes\": %lld, "
                "\"runner_peak_bytes\": %lld, \"shared_bytes\": %lld, \"width\": %d, \"height\": %d}\n",
                baseline, peak, runnerBaseline, runnerPeak, shared, picture.Width(), picture.Height());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool peak = false;
    std::string made;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--picture=", 10) == 0)
            PicturePath = argv[i] + 10;
        else if (std::strcmp(argv[i], "--peak-memory") == 0)
            peak = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (PicturePath.empty()) {
        made = (fs::temp_directory_path() / ("lumora-bench-loadpath-" + std::to_string(::getpid()) + ".jpg")).string();
        WriteJpeg(made, 6000, 4000);
        PicturePath = made;
    }
    int result = 0;
    try {
        if (peak) {
            result = PrintPeakMemory();
        } else {
            benchmark::Initialize(&argc, argv);
            if (benchmark::ReportUnrecognizedArguments(argc, argv))
                return 1;
            benchmark::AddCustomContext("picture", PicturePath);
            Setup();
            if (LoadWholePath() <= 0)
                Fail("the picture did not load");
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    } catch (const Exception &E) {
        std::fprintf(stderr, "bench_loadpath: %s\n", E.Message().c_str());
        result = 1;
    }
    if (!made.empty())
        fs::remove(made);
    return result;
}
