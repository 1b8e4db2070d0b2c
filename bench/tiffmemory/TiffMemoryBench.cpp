// The peak memory of one iftiff GetPicture beside the size of the DIB it
// makes, for a picture saved as one deflate strip, as most writers save, and
// for the same picture in 64-row strips. One case per run, so that nothing
// earlier sets the peak:
//   bench_tiff_memory CASE [--plugin=FILE.spi]
// CASE is grey-one-strip (20000 x 20000 grey), rgb-one-strip or rgb-strips
// (10000 x 10000 RGB). Prints one JSON line with the DIB's bytes and the
// resident peak above the resident size before the call.
#include <spi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "platform/kernel/Library.h"

namespace {

struct TCase {
    const char *Name;
    uint32_t Width, Height;
    int Samples;
    uint32_t RowsPerStrip; // 0: one strip
};

const TCase Cases[] = {
    {"grey-one-strip", 20000, 20000, 1, 0},
    {"rgb-one-strip", 10000, 10000, 3, 0},
    {"rgb-strips", 10000, 10000, 3, 64},
};

[[noreturn]] void Fail(const std::string &Why)
{
    std::fprintf(stderr, "bench_tiff_memory: %s\n", Why.c_str());
    std::exit(1);
}

// Written row by row through libtiff, so that making it costs little memory.
std::vector<uint8_t> MakeTiff(const TCase &C)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lumora-bench-tiff-" + std::to_string(::getpid()) + ".tif")).string();
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        Fail("cannot write " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, C.Width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, C.Height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, C.Samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, C.Samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, C.RowsPerStrip ? C.RowsPerStrip : C.Height);
    std::vector<uint8_t> row(size_t(C.Width) * size_t(C.Samples));
    for (uint32_t y = 0; y < C.Height; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i / 16 + y / 8 + ((i * y) >> 9 & 7));
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0)
            Fail("cannot write a row");
    }
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return file;
}

long long StatusBytes(const char *Field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(Field)) * 1024;
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    const TCase *chosen = nullptr;
    std::string plugin = std::string(LUMORA_PLUGIN_DIR) + "/iftiff.spi";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plugin=", 9) == 0)
            plugin = argv[i] + 9;
        for (const TCase &c : Cases)
            if (std::strcmp(argv[i], c.Name) == 0)
                chosen = &c;
    }
    if (chosen == nullptr)
        Fail("usage: bench_tiff_memory grey-one-strip|rgb-one-strip|rgb-strips [--plugin=FILE.spi]");
    const TLibrary library(LoadLibrary(plugin));
    const auto getPicture = reinterpret_cast<SPI_GetPicture>(GetProcAddress(library.Handle(), "GetPicture"));
    const auto getPictureInfo =
        reinterpret_cast<SPI_GetPictureInfo>(GetProcAddress(library.Handle(), "GetPictureInfo"));
    if (getPicture == nullptr || getPictureInfo == nullptr)
        Fail("cannot load " + plugin);
    const std::vector<uint8_t> file = MakeTiff(*chosen);
    // The plug-in loads its codec library on its first call that reads a
    // picture: loaded before the baseline, so that the peak is the decode's.
    PictureInfo head{};
    getPictureInfo(reinterpret_cast<const char *>(file.data()), intptr_t(file.size()), SPI_INPUT_MEMORY, &head);
    if (const HLOCAL text = head.hInfo; text != nullptr)
        LocalFree(text);

    // Writing 5 to clear_refs resets the peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long baseline = StatusBytes("VmRSS:");
    HLOCAL info = nullptr, bits = nullptr;
    const int32_t result = getPicture(reinterpret_cast<const char *>(file.data()), intptr_t(file.size()),
                                      SPI_INPUT_MEMORY, &info, &bits, nullptr, 0);
    const long long peak = StatusBytes("VmHWM:");
    if (result != SPI_SUCCESS)
        Fail("GetPicture returned " + std::to_string(result));
    const size_t dib = LocalSize(bits);
    LocalFree(info);
    LocalFree(bits);
    if (baseline < 0 || peak < 0)
        Fail("/proc/self/status is not readable here");
    std::printf("{\"case\": \"%s\", \"width\": %u, \"height\": %u, \"file_bytes\": %zu, \"dib_bytes\": %zu, "
                "\"peak_above_bytes\": %lld}\n",
                chosen->Name, chosen->Width, chosen->Height, file.size(), dib, peak - baseline);
    return 0;
}
