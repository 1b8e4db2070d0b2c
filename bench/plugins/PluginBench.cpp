// GetPicture of each plug-in against the codec library decoding the same
// file into memory the fastest way it offers: the plug-in should cost at
// most 5 % more. Both sides allocate their output on every run.
#include <benchmark/benchmark.h>

#include <spi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <avif/avif.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner_cxx.h>
#include <libheif/heif.h>

#include "platform/kernel/Library.h"
#include "tests/plugins/CodecTools.h"
#include "tests/plugins/TestCodecs.h"
#include "tests/plugins/TestMetadata.h"

namespace {

// Each format's test file is encoded once from the same synthetic 4000 x 3000 picture and held in
// a function-local static, and the plug-in benchmark and its library counterpart both read those
// bytes. TPlugin runs the plug-in side through the exported GetPicture, while each Library
// function drives its codec directly. Files and plug-ins are set up before the timed loop begins,
// so only decoding, with the allocation and release of its output, is measured. The registrations
// at the end tie the functions together by name.
constexpr uint32_t Width = 4000;
constexpr uint32_t Height = 3000;

// A photo-like picture: smooth gradients with a little texture, so that
// every codec compresses it the way it compresses real pictures.
TTestImage Photo(int Channels)
{
    // Deterministic: the noise starts from a fixed seed and advances once per pixel, row by row,
    // so each call with the same channel count gives identical pixels.
    TTestImage image = MakeImage(Width, Height, Channels);
    uint32_t noise = 1;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The top four bits, 0
            // to 15, become the texture and are shared by all channels of a pixel. The first step
            // gives 1103527590, whose top four bits are 4, so pixel (0, 0) is 4 in each channel.
            noise = noise * 1103515245u + 12345u;
            uint8_t *p = image.At(x, y);
            // Each channel has its own slope. At x = 160, y = 240 the first three are 10 + 60 =
            // 70, 20 + 40 = 60 and 30 + 20 = 50 before the noise. Sums beyond 255 wrap, so the
            // gradients repeat as bands.
            for (int c = 0; c < Channels; ++c)
                p[c] = uint8_t((x * (c + 1) / 16 + y * (3 - c % 3) / 12 + (noise >> 28)) & 255);
        }
    return image;
}

// Keeps a plug-in's library together with the function pointer taken from it; the pointer may be
// used only while library_ lives. The benchmarks hold these objects as statics, so loading happens
// once per function, outside the timing.
class TPlugin {
public:
    explicit TPlugin(const char *Name)
        : library_(LoadLibrary(std::string(LUMORA_PLUGIN_DIR) + "/" + Name + ".spi"))
    {
        getPicture_ = reinterpret_cast<SPI_GetPicture>(GetProcAddress(library_.Handle(), "GetPicture"));
        if (getPicture_ == nullptr)
            throw std::runtime_error(std::string("cannot load ") + Name);
    }

    // The caller's File must stay alive for the whole loop, since the plug-in gets a bare pointer
    // to its bytes.
    void Decode(benchmark::State &State, const TBytes &File) const
    {
        for (auto _ : State) {
            HLOCAL info = nullptr, bits = nullptr;
            // With SPI_INPUT_MEMORY the first argument is the address of the file's bytes and the
            // second their count, not a path and an offset.
            if (getPicture_(reinterpret_cast<const char *>(File.data()), intptr_t(File.size()), SPI_INPUT_MEMORY,
                            &info, &bits, nullptr, 0) != SPI_SUCCESS) {
                // After SkipWithError the loop must be left by hand; the return does that and
                // reports the case as failed instead of timing it.
                State.SkipWithError("GetPicture failed");
                return;
            }
            // Handing the locked address to DoNotOptimize makes the result count as used. Both
            // blocks belong to the caller and are freed inside the timing, just as the library
            // side frees its buffer.
            benchmark::DoNotOptimize(LocalLock(bits));
            LocalUnlock(bits);
            LocalFree(info);
            LocalFree(bits);
        }
    }

private:
    TLibrary library_;
    SPI_GetPicture getPicture_ = nullptr;
};

const TBytes &JpegFile()
{
    static const TBytes file = WriteJpeg(Photo(3));
    return file;
}

const TBytes &PngFile()
{
    static const TBytes file = [] {
        TPngPicture p = MakePngPicture(1, 1, PNG_COLOR_TYPE_RGB, 8);
        const TTestImage photo = Photo(3);
        // The picture was made as 1 x 1 for its format settings; size and samples are replaced
        // together, because they must describe the same 4000 x 3000 pixels.
        p.Width = Width;
        p.Height = Height;
        p.Samples.assign(photo.Pixels.begin(), photo.Pixels.end());
        return WritePng(p);
    }();
    return file;
}

const TBytes &GifFile()
{
    static const TBytes file = [] {
        TGifPicture p;
        p.ScreenWidth = int(Width);
        p.ScreenHeight = int(Height);
        // The one-channel photo serves directly as palette indices. Its bytes cover 0 to 255, so
        // the palette needs all 256 entries.
        p.Colors = MakeColors(256, 3);
        TGifFrame frame;
        frame.Width = int(Width);
        frame.Height = int(Height);
        const TTestImage photo = Photo(1);
        frame.Indices = photo.Pixels;
        p.Frames.push_back(frame);
        return WriteGif(p);
    }();
    return file;
}

const TBytes &WebPFile()
{
    static const TBytes file = WriteWebP(Photo(3), TWebPKind::Lossy);
    return file;
}

const TBytes &TiffFile()
{
    static const TBytes file = [] {
        TTiffPicture p = MakeTiffPicture(1, 1, 3, 8, PHOTOMETRIC_RGB);
        const TTestImage photo = Photo(3);
        p.Width = Width;
        p.Height = Height;
        p.Samples.assign(photo.Pixels.begin(), photo.Pixels.end());
        p.Compression = COMPRESSION_LZW;
        // Sixteen rows to a strip make 188 strips: 187 full ones hold 2992 rows and the last holds
        // the remaining 8.
        p.RowsPerStrip = 16;
        return WriteTiff(p);
    }();
    return file;
}

void JpegPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifjpeg");
    plugin.Decode(State, JpegFile());
}

// The same picture with a wide-gamut ICC profile, which the plug-in converts
// to sRGB: at most 15 % more than JpegPlugin.
void JpegProfilePlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifjpeg");
    static const TBytes file = [] {
        TJpegOptions options;
        // Apart from the profile, the pixels are those of JpegFile, so the difference from
        // JpegPlugin shows the cost of the colour conversion.
        options.Icc = WideProfile();
        return WriteJpeg(Photo(3), options);
    }();
    plugin.Decode(State, file);
}

// The same picture stored on its side (EXIF orientation 6), which the
// plug-in turns upright: at most 10 % more than JpegPlugin.
void JpegOrientedPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifjpeg");
    static const TBytes file = [] {
        TJpegOptions options;
        // An EXIF APP1 segment opens with these six bytes; the block with the orientation tag must
        // follow them directly.
        options.App1 = {'E', 'x', 'i', 'f', 0, 0};
        const TBytes exif = ExifOrientationBlock(6);
        options.App1.insert(options.App1.end(), exif.begin(), exif.end());
        return WriteJpeg(Photo(3), options);
    }();
    plugin.Decode(State, file);
}

void JpegLibrary(benchmark::State &State)
{
    const TBytes &file = JpegFile();
    for (auto _ : State) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr error{};
        // The error manager is referred to by cinfo and so has to outlive it.
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header sets a default output colour space, so the choice of BGR must come
        // after it and before jpeg_start_decompress.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * 3;
        // A plain new leaves the bytes uninitialised; std::make_unique would clear all 36,000,000
        // of them (12,000 a row by 3000 rows) and add that to the measured time.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * cinfo.output_height]);
        std::unique_ptr<JSAMPROW[]> rows(new JSAMPROW[cinfo.output_height]);
        for (JDIMENSION y = 0; y < cinfo.output_height; ++y)
            rows[y] = pixels.get() + y * stride;
        // One call may return fewer rows than asked for. The library advances output_scanline by
        // what it delivered, so the next call continues at the right row pointer.
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, rows.get() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.get());
    }
}

// A read cursor over bytes it does not own; each run makes a new one at position 0.
struct TPngSource {
    const TBytes *File;
    size_t Position;
};

void PngPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifpng");
    plugin.Decode(State, PngFile());
}

void PngLibrary(benchmark::State &State)
{
    const TBytes &file = PngFile();
    for (auto _ : State) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        TPngSource source{&file, 0};
        png_set_read_fn(png, &source, [](png_structp Png, png_bytep Out, size_t Bytes) {
            auto *s = static_cast<TPngSource *>(png_get_io_ptr(Png));
            // libpng expects its read function to deliver exactly the requested count, so there is
            // no return value.
            std::memcpy(Out, s->File->data() + s->Position, Bytes);
            s->Position += Bytes;
        });
        png_read_info(png, info);
        png_set_bgr(png);
        // Brings info up to date with the requested transformations; the row size below must be
        // asked for only after this.
        png_read_update_info(png, info);
        const size_t stride = png_get_rowbytes(png, info);
        const uint32_t height = png_get_image_height(png, info);
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * height]);
        for (uint32_t y = 0; y < height; ++y)
            png_read_row(png, pixels.get() + y * stride, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void GifPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifgif");
    plugin.Decode(State, GifFile());
}

struct TGifSource {
    const TBytes *File;
    size_t Position;
};

void GifLibrary(benchmark::State &State)
{
    const TBytes &file = GifFile();
    for (auto _ : State) {
        TGifSource source{&file, 0};
        int error = 0;
        GifFileType *gif = DGifOpen(&source, [](GifFileType *Gif, GifByteType *Out, int Bytes) {
            auto *s = static_cast<TGifSource *>(Gif->UserData);
            // A short count is allowed here: at the end of the data the callback returns what is
            // left, down to 0.
            const size_t n = std::min(size_t(Bytes), s->File->size() - s->Position);
            std::memcpy(Out, s->File->data() + s->Position, n);
            s->Position += n;
            return int(n);
        }, &error);
        GifRecordType type;
        // Extension records may precede the image. Each one's blocks have to be read through to
        // the null block before the next record type can be read; the loop ends at the first image
        // or on an error.
        while (DGifGetRecordType(gif, &type) == GIF_OK && type != IMAGE_DESC_RECORD_TYPE) {
            int code;
            GifByteType *block;
            DGifGetExtension(gif, &code, &block);
            while (block != nullptr)
                DGifGetExtensionNext(gif, &block);
        }
        // Fills gif->Image, which gives the size of the buffer, and leaves the reader at the pixel
        // data.
        DGifGetImageDesc(gif);
        const int width = gif->Image.Width, height = gif->Image.Height;
        // The library side keeps palette indices, one byte a pixel, so 12,000,000 bytes.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(width) * height]);
        for (int y = 0; y < height; ++y)
            DGifGetLine(gif, pixels.get() + size_t(y) * width, width);
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void WebPPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifwebp");
    plugin.Decode(State, WebPFile());
}

void WebPLibrary(benchmark::State &State)
{
    const TBytes &file = WebPFile();
    for (auto _ : State) {
        int width = 0, height = 0;
        // Reads only the header, because the caller of WebPDecodeBGRInto must supply a buffer of
        // the right size.
        WebPGetInfo(file.data(), file.size(), &width, &height);
        const size_t stride = size_t(width) * 3;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * height]);
        WebPDecodeBGRInto(file.data(), file.size(), pixels.get(), stride * height, int(stride));
        benchmark::DoNotOptimize(pixels.get());
    }
}

void TiffPlugin(benchmark::State &State)
{
    static const TPlugin plugin("iftiff");
    plugin.Decode(State, TiffFile());
}

void TiffLibrary(benchmark::State &State)
{
    const TBytes &file = TiffFile();
    // The returned picture is a temporary that lives to the end of the statement, so each run
    // includes both allocating and freeing it.
    for (auto _ : State)
        benchmark::DoNotOptimize(ReadTiffRgba(file).Pixels.data());
}

// The photo as a PNG for the encoders' command-line tools.
TPngPicture PhotoPng()
{
    const TTestImage photo = Photo(3);
    TPngPicture p = MakePngPicture(1, 1, PNG_COLOR_TYPE_RGB, 8);
    p.Width = Width;
    p.Height = Height;
    p.Samples.resize(photo.Pixels.size());
    // Reverses the three channels of each pixel: a photo pixel of 70, 60, 50 is stored as 50, 60,
    // 70.
    for (size_t i = 0; i < photo.Pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            p.Samples[i + c] = photo.Pixels[i + 2 - c];
    return p;
}

const TBytes &AvifFile()
{
    // The encoder runs once per process, on the first call; the static keeps its output for both
    // AVIF benchmarks.
    static const TBytes file = EncodeWith("avifenc", {"-s", "8", "-j", "8", "{in}", "{out}"}, {PhotoPng()}, ".avif");
    return file;
}

const TBytes &HeifFile()
{
    static const TBytes file = EncodeWith("heif-enc", {"-q", "80", "-o", "{out}", "{in}"}, {PhotoPng()}, ".heic");
    return file;
}

const TBytes &JxlFile()
{
    static const TBytes file = EncodeWith("cjxl", {"{in}", "{out}", "-d", "1", "-e", "3"}, {PhotoPng()}, ".jxl");
    return file;
}

void AvifPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifavif");
    plugin.Decode(State, AvifFile());
}

// The same decoder settings as the plug-in's, and libavif's own conversion
// of the whole picture at once.
void AvifLibrary(benchmark::State &State)
{
    const TBytes &file = AvifFile();
    for (auto _ : State) {
        avifDecoder *decoder = avifDecoderCreate();
        decoder->maxThreads = 8;
        // The decoder reads from this memory without copying it, so the file must outlive the
        // decoder; the static behind AvifFile ensures that.
        avifDecoderSetIOMemory(decoder, file.data(), file.size());
        avifDecoderParse(decoder);
        avifDecoderNextImage(decoder);
        avifRGBImage rgb;
        // Takes the size from the decoded image, so it must follow avifDecoderNextImage. The
        // fields set after it replace the defaults with packed 8-bit BGR, 12,000 bytes a row.
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.depth = 8;
        rgb.format = AVIF_RGB_FORMAT_BGR;
        rgb.rowBytes = rgb.width * 3;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(rgb.rowBytes) * rgb.height]);
        rgb.pixels = pixels.get();
        // decoder->image belongs to the decoder, so the conversion has to finish before
        // avifDecoderDestroy.
        avifImageYUVToRGB(decoder->image, &rgb);
        avifDecoderDestroy(decoder);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void HeifPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifheif");
    plugin.Decode(State, HeifFile());
}

void HeifLibrary(benchmark::State &State)
{
    const TBytes &file = HeifFile();
    for (auto _ : State) {
        heif_context *context = heif_context_alloc();
        // The context keeps referring to the file's bytes until it is freed.
        heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
        heif_image_handle *handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_image *image = nullptr;
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
        int stride = 0;
        // The plane is owned by the image and valid only until its release; no separate pixel
        // buffer is needed.
        benchmark::DoNotOptimize(heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}

void JxlPlugin(benchmark::State &State)
{
    static const TPlugin plugin("ifjxl");
    plugin.Decode(State, JxlFile());
}

// All of the data at once into one buffer, with the same threads as the
// plug-in's.
void JxlLibrary(benchmark::State &State)
{
    const TBytes &file = JxlFile();
    for (auto _ : State) {
        JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
        JxlThreadParallelRunnerPtr runner =
            JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
        JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get());
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(decoder.get(), file.data(), file.size());
        // Declares the input complete, so that cut-off data ends in an error instead of a wait for
        // more.
        JxlDecoderCloseInput(decoder.get());
        const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::unique_ptr<uint8_t[]> pixels;
        // Basic info only leads to another round. The request for a buffer allocates one of the
        // size the decoder names, here 36,000,000 bytes, and decoding goes on into it. Any other
        // status, whether the finished image or an error, ends the loop; pixels stays null if no
        // buffer was requested.
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                size_t size = 0;
                JxlDecoderImageOutBufferSize(decoder.get(), &format, &size);
                pixels.reset(new uint8_t[size]);
                JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.get(), size);
            } else if (status != JXL_DEC_BASIC_INFO) {
                break;
            }
        }
        benchmark::DoNotOptimize(pixels.get());
    }
}

}

// On a shared machine the fastest of several runs is the fair figure.
double Fastest(const std::vector<double> &Times)
{
    // Times must not be empty. The benchmark library computes statistics from two repetitions up,
    // so the "min" line needs a run with --benchmark_repetitions.
    return *std::min_element(Times.begin(), Times.end());
}

// LUMORA_PAIR(Jpeg) registers JpegPlugin and JpegLibrary, so a new format needs two functions
// named this way. The last statement has no semicolon, which the line that uses the macro
// supplies.
#define LUMORA_PAIR(Format)                                                                        \
    BENCHMARK(Format##Plugin)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);    \
    BENCHMARK(Format##Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest)

LUMORA_PAIR(Jpeg);
// These two have no library counterpart; their limits are relative to JpegPlugin.
BENCHMARK(JpegProfilePlugin)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(JpegOrientedPlugin)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
LUMORA_PAIR(Png);
LUMORA_PAIR(Gif);
LUMORA_PAIR(WebP);
LUMORA_PAIR(Tiff);
LUMORA_PAIR(Avif);
LUMORA_PAIR(Heif);
LUMORA_PAIR(Jxl);

// Files are made on first use, so a run with --benchmark_filter=Jpeg starts none of the external
// encoders.
BENCHMARK_MAIN();
