// The whole plug-in path (TPicture.LoadFromFile -> TSPIBitmap -> scripted
// plug-in -> BMP in memory -> bitmap) on a 6000 x 4000 24-bit picture, beside
// the plug-in's own time to make its blocks and a libjpeg-turbo decode of a
// JPEG of that size. After the runs a summary gives the path's own cost as a
// share of the JPEG decode, and the peak memory of one load above the
// baseline as a multiple of the picture's pixel bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "platform/graphics/BmpImageStream.h"
#include "bench/common/JpegReference.h"
#include "decode/SPIBmpUnit.h"
#include "decode/SPIGraphic.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "plugin/SPIs.h"

namespace {

namespace fs = std::filesystem;

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr double PixelBytes = double(Width) * 3 * Height;

struct TSetup {
    TSPIBmpUnit unit;
    std::unique_ptr<TSPIs> spis;
    TInSPI *plugin = nullptr;
    std::string folder;
    std::string picture;   // the scripted file
    std::string script;    // its contents
    std::vector<unsigned char> jpeg;

    TSetup()
    {
        folder = (fs::temp_directory_path() / "lumora-bench-decode").string();
        fs::create_directories(folder);
        fs::copy_file(fs::path(LUMORA_SCRIPTED_DIR) / "scripted.spi", fs::path(folder) / "scripted.spi",
                      fs::copy_options::overwrite_existing);
        spis = std::make_unique<TSPIs>(nullptr);
        spis->SearchOptions = 0;
        spis->Search(folder + "/*.spi");
        if (spis->Count() != 1) {
            std::fprintf(stderr, "the scripted plug-in did not load from %s\n", folder.c_str());
            std::exit(1);
        }
        plugin = dynamic_cast<TInSPI *>(spis->Items(0));
        script = "SCRIPTED w=" + std::to_string(Width) + " h=" + std::to_string(Height) + " bpp=24\n";
        picture = folder + "/big.sct";
        std::ofstream(picture, std::ios::binary) << script;
        jpeg = EncodeJpeg();
    }
    ~TSetup()
    {
        spis.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::vector<unsigned char> EncodeJpeg()
    {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char *out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = Width;
        c.image_height = Height;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<unsigned char> row(size_t(Width) * 3);
        while (c.next_scanline < c.image_height) {
            // A smooth picture with some detail, as a photograph has.
            for (int x = 0; x < Width; ++x) {
                row[size_t(x) * 3] = static_cast<unsigned char>(x / 24 + c.next_scanline / 16);
                row[size_t(x) * 3 + 1] = static_cast<unsigned char>((x ^ c.next_scanline) & 0x3F);
                row[size_t(x) * 3 + 2] = static_cast<unsigned char>(c.next_scanline / 16);
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&c, rows, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::vector<unsigned char> result(out, out + size);
        std::free(out);
        return result;
    }
};

TSetup &Setup()
{
    static TSetup setup;
    return setup;
}

void LoadWholePath()
{
    TPicture picture;
    picture.LoadFromFile(Setup().picture);
    benchmark::DoNotOptimize(picture.Width());
}

void PluginBlocks()
{
    TSetup &s = Setup();
    HLOCAL info = nullptr, bits = nullptr;
    if (s.plugin->GetPicture(s.script.data(), static_cast<intptr_t>(s.script.size()), SPI_INPUT_MEMORY, &info, &bits,
                             nullptr, 0) != 0)
        std::abort();
    LocalFree(info);
    LocalFree(bits);
}

void DecodeJpeg()
{
    DecodeJpegToDibRows(Setup().jpeg);
}

void BM_WholePath(benchmark::State &State)
{
    for (auto _ : State)
        LoadWholePath();
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(PixelBytes));
}
BENCHMARK(BM_WholePath)->Unit(benchmark::kMillisecond);

void BM_PluginBlocks(benchmark::State &State)
{
    for (auto _ : State)
        PluginBlocks();
}
BENCHMARK(BM_PluginBlocks)->Unit(benchmark::kMillisecond);

// Where the path's own time goes: writing the BMP image of the blocks, and
// the platform bitmap reading it back.
void BM_SaveToStream(benchmark::State &State)
{
    TSPIGraphic graphic;
    graphic.LoadFromFile(Setup().picture);
    TMemoryStream sized;
    graphic.SaveToStream(sized);
    for (auto _ : State) {
        TBmpImageStream image(sized.Size());
        graphic.SaveToStream(image);
        benchmark::DoNotOptimize(image.Memory());
    }
}
BENCHMARK(BM_SaveToStream)->Unit(benchmark::kMillisecond);

void BM_BitmapReadsImage(benchmark::State &State)
{
    TMemoryStream image;
    {
        TSPIGraphic graphic;
        graphic.LoadFromFile(Setup().picture);
        graphic.SaveToStream(image);
    }
    for (auto _ : State) {
        image.SetPosition(0);
        TBitmap bitmap;
        bitmap.LoadFromStream(image);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}
BENCHMARK(BM_BitmapReadsImage)->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State &State)
{
    for (auto _ : State)
        DecodeJpeg();
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);

double Milliseconds(const std::function<void()> &Run)
{
    const auto start = std::chrono::steady_clock::now();
    Run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Resident and peak resident memory in bytes, from /proc/self/status.
long long StatusBytes(const char *Field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field, 0) == 0)
            return std::atoll(line.c_str() + std::string(Field).size()) * 1024;
    return -1;
}

void PrintCosts(const char *Heading)
{
    // Back to back and the fastest of each: on a shared machine a change of
    // load then falls on all three alike, and slower runs only add noise.
    double whole = 1e300, plugin = 1e300, jpeg = 1e300;
    for (int i = 0; i < 9; ++i) {
        whole = std::min(whole, Milliseconds(LoadWholePath));
        plugin = std::min(plugin, Milliseconds(PluginBlocks));
        jpeg = std::min(jpeg, Milliseconds(DecodeJpeg));
    }
    std::printf("\n%s\nwhole path %.1f ms, plug-in's own blocks %.1f ms, libjpeg-turbo decode %.1f ms\n", Heading,
                whole, plugin, jpeg);
    std::printf("path's own cost %.1f ms = %.3f x the JPEG decode (target at most 0.15)\n", whole - plugin,
                (whole - plugin) / jpeg);
}

void PrintPeakMemory()
{
    // Writing 5 to clear_refs resets the peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long baseline = StatusBytes("VmRSS:");
    LoadWholePath();
    const long long peak = StatusBytes("VmHWM:");
    if (baseline < 0 || peak < 0) {
        std::printf("peak memory: /proc/self/status is not readable here\n");
        return;
    }
    std::printf("peak memory of one load %.1f MiB above the baseline = %.2f x the pixel bytes (target at most 2.2)\n",
                double(peak - baseline) / (1 << 20), double(peak - baseline) / PixelBytes);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Setup();
    benchmark::RunSpecifiedBenchmarks();
    PrintPeakMemory();
    PrintCosts("Fresh blocks (the allocator maps every 72 MB block anew, so each first touch faults):");
    // The same with freed heap memory kept and reused, so that the JPEG
    // decode and the plug-in write into pages touched before; the path's BMP
    // image and bitmap are mapped anew either way.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    PrintCosts("Reused heap (freed heap blocks stay mapped; pixel memory is mapped anew):");
    benchmark::Shutdown();
    return 0;
}
