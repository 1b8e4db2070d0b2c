// Reading a 6000 x 4000 24-bit BMP from memory and drawing it 1:1, each
// beside a plain copy of the same bytes: the goal is at most 1.3 times the copy.
// Beside them, the view's reduction of the same picture to a screen's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/Resample.h"

namespace {

constexpr int Width = 6000, Height = 4000;
const size_t PixelBytes = DIBRowBytes(Width, 24) * Height;

// Made once: a BMP file image in a memory stream.
TMemoryStream &File()
{
    static TMemoryStream *stream = [] {
        BITMAPINFOHEADER info{};
        info.biSize = sizeof info;
        info.biWidth = Width;
        info.biHeight = Height;
        info.biPlanes = 1;
        info.biBitCount = 24;
        const TBmpFileHeader file = BmpFileHeader(sizeof info, PixelBytes).value();
        std::vector<uint8_t> pixels(PixelBytes);
        for (size_t i = 0; i < PixelBytes; ++i)
            pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        auto *s = new TMemoryStream;
        s->WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
        s->WriteBuffer(&info, sizeof info);
        s->WriteBuffer(pixels.data(), static_cast<int64_t>(PixelBytes));
        return s;
    }();
    return *stream;
}

const uint8_t *FilePixels()
{
    return static_cast<const uint8_t *>(File().Memory()) + BmpFileHeaderSize + sizeof(BITMAPINFOHEADER);
}

void BM_ReadBmp24(benchmark::State &State)
{
    TMemoryStream &stream = File();
    for (auto _ : State) {
        stream.SetPosition(0);
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * PixelBytes));
}

// What any reader has to do at least: a new block for the pixels, filled.
void BM_CopyIntoNewBlock(benchmark::State &State)
{
    for (auto _ : State) {
        std::unique_ptr<uint8_t, decltype(&std::free)> block(static_cast<uint8_t *>(std::malloc(PixelBytes)),
                                                               &std::free);
        std::memcpy(block.get(), FilePixels(), PixelBytes);
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * PixelBytes));
}

void BM_CopyIntoWarmBlock(benchmark::State &State)
{
    std::vector<uint8_t> block(PixelBytes);
    for (auto _ : State) {
        std::memcpy(block.data(), FilePixels(), PixelBytes);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * PixelBytes));
}

void BM_StretchDIBits1to1(benchmark::State &State)
{
    TMemoryStream &stream = File();
    stream.SetPosition(0);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    TCanvas canvas(Width, Height);
    SetStretchBltMode(canvas.Handle(), COLORONCOLOR);
    for (auto _ : State) {
        StretchDIBits(canvas.Handle(), 0, 0, Width, Height, 0, 0, Width, Height, bitmap.Bits(),
                      bitmap.BitmapInfo(), DIB_RGB_COLORS, SRCCOPY);
        benchmark::DoNotOptimize(canvas.Pixels());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * PixelBytes));
}

// The raster is a third larger than the pixels; its copy is the other bound.
void BM_CopyRaster(benchmark::State &State)
{
    std::vector<uint32_t> from(static_cast<size_t>(Width) * Height, 1), to(from.size());
    for (auto _ : State) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * PixelBytes));
}

// The whole picture shown on a 1920 x 1080 screen, as the viewer's fit mode
// reduces it once per picture, on the threads it takes for that.
void BM_ReduceDibToScreen(benchmark::State &State)
{
    TMemoryStream &stream = File();
    stream.SetPosition(0);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    TDibSource source;
    DescribeDib(bitmap.BitmapInfo(), bitmap.Bits(), source);
    constexpr int ViewWidth = 1560, ViewHeight = 1040;
    std::vector<uint32_t> view(size_t{ViewWidth} * ViewHeight);
    for (auto _ : State) {
        ReduceDib(source, 0, 0, TRasterTarget{view.data(), ViewWidth, ViewWidth, ViewHeight});
        benchmark::DoNotOptimize(view.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * PixelBytes));
}

}  // namespace

BENCHMARK(BM_ReadBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIntoNewBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIntoWarmBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBits1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceDibToScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
