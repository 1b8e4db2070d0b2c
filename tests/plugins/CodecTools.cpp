/*
 * Runs command-line codecs on synthetic pictures, reads their output back as 8-bit images and
 * scores how closely two images agree. EncodeWith and DecodeWith both go through RunCodecTool,
 * with PNG as the exchange format on the tests' side. Data passes through uniquely named scratch
 * files that are removed after the run, and failures surface as exceptions. A second group of
 * functions rewrites or builds file headers, so that a file claims chosen sizes or tag values
 * while any picture data behind them stays as it was.
 */
#include "tests/plugins/CodecTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <stdlib.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <stdexcept>
#include <unistd.h>

#include <zlib.h>

#include "tests/tools/ToolProcess.h"

namespace {

// Walks PATH in order and returns the first executable match, so an earlier directory wins as in a
// shell. Without PATH it tries /usr/bin and /bin.
std::string FindTool(const std::string &Name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        // When no colon is left, find gives npos and min cuts it to the string's end. For
        // "/usr/bin:/bin" the ends are 8 and 13; start then becomes 14, past the size, and the
        // loop stops.
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + Name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    throw std::runtime_error(Name + " is not installed (scripts/deps.sh installs it)");
}

// A file of the tool's, removed with the object.
class TScratchFile {
public:
    TScratchFile(std::string Path, const TBytes &Data) : path_(std::move(Path))
    {
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char *>(Data.data()), std::streamsize(Data.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path_);
    }
    // A copy would remove the same file a second time, or while the other object still needs it.
    TScratchFile(const TScratchFile &) = delete;
    TScratchFile &operator=(const TScratchFile &) = delete;
    ~TScratchFile() { std::remove(path_.c_str()); }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

TBytes ReadFile(const std::string &Path)
{
    // A tool can report success and still write nothing, so a file that won't open is an error and
    // not an empty result.
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        throw std::runtime_error("no output file " + Path);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// A name of its own for each file, so that tests run side by side never
// share one.
std::string UniqueName(const std::string &Suffix)
{
    // The process id separates parallel test processes, the counter the files within one: the
    // first two names could be codec-tool-4711-0.png and codec-tool-4711-1.avif.
    static int counter = 0;
    return "codec-tool-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + Suffix;
}

}

TPngPicture MakeSmoothPicture(uint32_t Width, uint32_t Height, int Channels, int BitDepth)
{
    TPngPicture p;
    p.Width = Width;
    p.Height = Height;
    p.BitDepth = BitDepth;
    p.ColorType = Channels == 1 ? PNG_COLOR_TYPE_GRAY : Channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    const double top = BitDepth == 16 ? 65535.0 : 255.0;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < Channels; ++c) {
                // A side of one pixel would divide by zero, so it takes the middle of the
                // gradient.
                const double fx = Width > 1 ? double(x) / (Width - 1) : 0.5;
                const double fy = Height > 1 ? double(y) / (Height - 1) : 0.5;
                double v = 0;
                // Alpha runs from 0.1 at the left to 1.0 at the right. It never reaches zero,
                // where premultiplied colour would be lost. Colour stays between 0.05 and 0.95,
                // and c shifts the phase so that the channels differ.
                if (c == 3)
                    v = 0.1 + 0.9 * fx;
                else
                    v = 0.5 + 0.35 * std::sin(3.0 * fx + 2.0 * fy + c * 2.1) + 0.1 * std::cos(9.0 * fy * (c + 1));
                p.Samples.push_back(uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * top)));
            }
    return p;
}

TBytes RunCodecTool(const std::string &Tool, const std::vector<std::string> &Args, const std::vector<TBytes> &Inputs,
               const std::string &InSuffix, const std::string &OutSuffix)
{
    // Held by pointer because a scratch file can be neither copied nor moved. The vector keeps the
    // inputs on disk until the tool has finished, and removes them on return and on a throw alike.
    std::vector<std::unique_ptr<TScratchFile>> inputs;
    for (const TBytes &input : Inputs)
        inputs.push_back(std::make_unique<TScratchFile>(UniqueName(InSuffix), input));
    const std::string out = UniqueName(OutSuffix);
    TToolRun run;
    run.Program = FindTool(Tool);
    for (const std::string &arg : Args) {
        // Only an argument that is exactly {in} or {out} is replaced; {in} becomes all the inputs
        // in order, as separate arguments.
        if (arg == "{in}") {
            for (const auto &input : inputs)
                run.Args.push_back(input->Path());
        } else {
            run.Args.push_back(arg == "{out}" ? out : arg);
        }
    }
    const TToolResult result = RunTool(run);
    // The output has no scratch object of its own, so a partial file is removed here before the
    // throw.
    if (result.ExitCode != 0) {
        std::remove(out.c_str());
        throw std::runtime_error(Tool + " failed: " + result.Err + result.Out);
    }
    TBytes bytes = ReadFile(out);
    std::remove(out.c_str());
    return bytes;
}

TBytes EncodeWith(const std::string &Tool, const std::vector<std::string> &Args,
                  const std::vector<TPngPicture> &Pictures, const std::string &OutSuffix)
{
    std::vector<TBytes> inputs;
    for (const TPngPicture &picture : Pictures)
        inputs.push_back(WritePng(picture));
    return RunCodecTool(Tool, Args, inputs, ".png", OutSuffix);
}

TTestImage DecodeWith(const std::string &Tool, const std::vector<std::string> &Args, const TBytes &File,
                      const std::string &InSuffix, int Channels, int SignificantBits)
{
    return ReadPng(RunCodecTool(Tool, Args, {File}, InSuffix, ".png"), Channels, SignificantBits);
}

TTestImage ReadPng(const TBytes &File, int Channels, int SignificantBits)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct TSource {
        const TBytes *File;
        size_t Position;
    } source{&File, 0};
    // libpng reports errors by jumping back here, including png_error in the read callback below.
    // The jump target must be set before the first call that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("bad PNG from a tool");
    }
    png_set_read_fn(png, &source, [](png_structp Png, png_bytep Out, size_t Bytes) {
        auto *s = static_cast<TSource *>(png_get_io_ptr(Png));
        // Position never passes the size, so the subtraction can't wrap; comparing with the
        // remainder also avoids an overflowing sum.
        if (Bytes > s->File->size() - s->Position)
            png_error(Png, "truncated");
        std::memcpy(Out, s->File->data() + s->Position, Bytes);
        s->Position += Bytes;
    });
    png_read_info(png, info);
    // Below 16 bits, expansion turns palettes, small grey depths and tRNS transparency into full
    // 8-bit samples. The other transforms then bring every file to BGR or BGRA, whatever the tool
    // chose to write.
    const bool deep = png_get_bit_depth(png, info) == 16;
    if (!deep)
        png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // The filler is added only where the file has no alpha, and is opaque.
    if (Channels == 4)
        png_set_add_alpha(png, deep ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    else
        png_set_strip_alpha(png);
    png_read_update_info(png, info);
    TTestImage image = MakeImage(png_get_image_width(png, info), png_get_image_height(png, info), Channels);
    const size_t sampleBytes = deep ? 2 : 1;
    // The buffer below is sized from this layout, so a row of any other length must be refused
    // before libpng writes into it.
    if (png_get_rowbytes(png, info) != size_t(image.Width) * Channels * sampleBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("unexpected PNG layout from a tool");
    }
    std::vector<uint8_t> samples(size_t(image.Width) * image.Height * Channels * sampleBytes);
    std::vector<png_bytep> rows(image.Height);
    for (uint32_t y = 0; y < image.Height; ++y)
        rows[y] = samples.data() + size_t(y) * image.Width * Channels * sampleBytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    // Deep samples keep only their top SignificantBits and are scaled to 8 bits with rounding.
    // With 10 bits, 0x8000 becomes 512, and (512 * 255 + 511) / 1023 gives 128; the full 1023
    // gives 255.
    const uint32_t maximum = (1u << SignificantBits) - 1;
    for (size_t i = 0; i < image.Pixels.size(); ++i) {
        if (!deep) {
            image.Pixels[i] = samples[i];
            continue;
        }
        const uint32_t value = (uint32_t(samples[2 * i]) << 8 | samples[2 * i + 1]) >> (16 - SignificantBits);
        image.Pixels[i] = uint8_t((value * 255 + maximum / 2) / maximum);
    }
    return image;
}

// Takes 8-bit pictures, since the negative is formed against 255. An alpha channel would be
// inverted too.
TPngPicture InvertedPicture(TPngPicture Picture)
{
    for (uint16_t &sample : Picture.Samples)
        sample = uint16_t(255 - sample);
    return Picture;
}

const std::vector<std::pair<uint32_t, uint32_t>> &OversizeSides()
{
    // The first two sizes have one side above 65535; in the third both sides fit in 16 bits, but
    // the area is 1.6 billion pixels.
    static const std::vector<std::pair<uint32_t, uint32_t>> sides = {{70000, 16}, {16, 65536}, {40000, 40000}};
    return sides;
}

TBytes WithPngSize(TBytes File, uint32_t Width, uint32_t Height)
{
    // IHDR is the first chunk, right after the 8-byte signature: its type stands at 12, the
    // big-endian width at 16 and the height at 20.
    for (int i = 0; i < 4; ++i) {
        File[16 + i] = uint8_t(Width >> (24 - 8 * i));
        File[20 + i] = uint8_t(Height >> (24 - 8 * i));
    }
    // The checksum covers the 4-byte type and 13 bytes of data, and is stored at 29. Left stale,
    // it would get the file rejected for its CRC before the size is looked at.
    const uint32_t crc = uint32_t(crc32(0, &File[12], 17));
    for (int i = 0; i < 4; ++i)
        File[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return File;
}

TBytes WithJpegSize(TBytes File, uint16_t Width, uint16_t Height)
{
    // Looks for a baseline (C0) or progressive (C2) frame header. Two length bytes and the
    // precision follow the marker, then height before width, both big-endian.
    for (size_t i = 2; i + 8 < File.size(); ++i)
        if (File[i] == 0xFF && (File[i + 1] == 0xC0 || File[i + 1] == 0xC2)) {
            File[i + 5] = uint8_t(Height >> 8);
            File[i + 6] = uint8_t(Height);
            File[i + 7] = uint8_t(Width >> 8);
            File[i + 8] = uint8_t(Width);
            return File;
        }
    throw std::runtime_error("no frame header");
}

TBytes WithTiffTag(TBytes File, uint16_t Tag, uint32_t Value)
{
    if (File[0] != 'I')
        throw std::runtime_error("not a little-endian TIFF");
    uint32_t ifd = 0;
    // Numbers are copied in the host's byte order, which has to be little-endian like the file.
    std::memcpy(&ifd, &File[4], 4);
    uint16_t count = 0;
    std::memcpy(&count, &File[ifd], 2);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t *entry = &File[ifd + 2 + 12 * size_t(i)];
        uint16_t tag = 0;
        std::memcpy(&tag, entry, 2);
        if (tag == Tag) {
            // The entry becomes a single LONG, whatever type it had, so that a full 32-bit value
            // fits in the entry itself; a SHORT would hold no more than 65535.
            const uint16_t type = TIFF_LONG;
            const uint32_t one = 1;
            std::memcpy(entry + 2, &type, 2);
            std::memcpy(entry + 4, &one, 4);
            std::memcpy(entry + 8, &Value, 4);
            return File;
        }
    }
    throw std::runtime_error("no tag " + std::to_string(Tag));
}

TBytes WithIspeSize(TBytes File, uint32_t Width, uint32_t Height)
{
    auto put = [&File](size_t At, uint32_t Value) {
        for (int i = 0; i < 4; ++i)
            File[At + i] = uint8_t(Value >> (24 - 8 * i));
    };
    int found = 0;
    // Every ispe property is changed, since a file can have several, such as one for colour and
    // one for alpha. Version and flags take the 4 bytes after the name, so the width is at 8 and
    // the height at 12.
    for (size_t i = 0; i + 16 <= File.size(); ++i)
        if (std::memcmp(&File[i], "ispe", 4) == 0) {
            put(i + 8, Width);
            put(i + 12, Height);
            ++found;
        }
    if (found == 0)
        throw std::runtime_error("no ispe property");
    return File;
}

// A bare codestream with the size header alone: what GetPictureInfo needs,
// and nothing to decode.
TBytes JxlCodestreamClaiming(uint32_t Width, uint32_t Height)
{
    TBytes out(64, 0);
    out[0] = 0xFF;
    out[1] = 0x0A;
    size_t at = 16; // bits, from the lowest of each byte
    auto put = [&](uint32_t Value, int Bits) {
        for (int i = 0; i < Bits; ++i, ++at)
            out[at / 8] |= uint8_t(((Value >> i) & 1) << (at % 8));
    };
    // Not small; each side as the 30-bit choice of its U32 (minus one); no ratio.
    put(0, 1);
    // Selector 3 picks the 30-bit form. Height comes first, and sides are stored minus one, so
    // 70000 is written as 69999 and a side of zero can't be expressed.
    put(3, 2);
    put(Height - 1, 30);
    put(0, 3);
    put(3, 2);
    put(Width - 1, 30);
    put(1, 1); // image metadata: all default
    return out;
}

// Gives decibels over all samples, alpha included. Images of different shape score 0, so they fail
// any limit instead of being compared out of step.
double Psnr(const TTestImage &A, const TTestImage &B)
{
    if (A.Width != B.Width || A.Height != B.Height || A.Channels != B.Channels)
        return 0;
    double squares = 0;
    for (size_t i = 0; i < A.Pixels.size(); ++i) {
        const double d = double(A.Pixels[i]) - double(B.Pixels[i]);
        squares += d * d;
    }
    // Equal images would divide by zero, so 99 stands for a perfect match. In a 64 by 48 colour
    // picture one sample off by one already gives about 87.8, so a limit of 99 there admits no
    // difference.
    if (squares == 0)
        return 99;
    return 10.0 * std::log10(255.0 * 255.0 * double(A.Pixels.size()) / squares);
}

std::ostream &operator<<(std::ostream &Out, const TToolCase &Case)
{
    return Out << Case.Name;
}

double ReportMatch(const char *Plugin, const TToolCase &Case, const TTestImage &Ours, const TTestImage &Reference)
{
    const double psnr = Psnr(Ours, Reference);
    size_t differing = 0;
    if (Ours.Pixels.size() == Reference.Pixels.size())
        for (size_t i = 0; i < Ours.Pixels.size(); ++i)
            differing += Ours.Pixels[i] != Reference.Pixels[i];
    // Prints one row of a Markdown table, so the results can be collected from the test output.
    // Images of different size show 0.000 dB and a count of 0, as their samples are not compared.
    std::printf("| %s | %s | %ux%u | %d-bit | %s | %s |\n", Plugin, Case.Name, Case.Width, Case.Height, Case.Depth,
                Case.Channels == 4 ? "alpha" : Case.Channels == 1 ? "grey" : "colour",
                psnr >= 99 ? "exact" : (std::to_string(psnr).substr(0, 5) + " dB, " + std::to_string(differing) +
                                        " samples differ").c_str());
    return psnr;
}

// The switch is an environment variable and so holds for the whole process while the object lives.
TOrientationOff::TOrientationOff()
{
    ::setenv("LUMORA_NO_ORIENT", "1", 1);
}

// Removes the variable instead of restoring an earlier value, so these objects must not be nested:
// the inner one would end the outer one's effect.
TOrientationOff::~TOrientationOff()
{
    ::unsetenv("LUMORA_NO_ORIENT");
}
