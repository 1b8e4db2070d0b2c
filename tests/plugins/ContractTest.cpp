// What every plug-in owes the host, checked through the exports of each.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"
#include "tests/plugins/CodecTools.h"
#include "tests/plugins/PluginTest.h"
#include "tests/plugins/SpiPlugin.h"
#include "tests/plugins/TestCodecs.h"

namespace {

// One row for each plug-in, and each test below runs once per row, so what the tests know of a
// format comes from here: the texts it must give, a good file, a file name, and a way to claim
// other sizes. The files are function pointers, not bytes, so that building the table when the
// tests are registered starts no encoder; a sample is made when a test first asks for it.
struct TPluginCase {
    // Also the base name of the .spi and -codec.so files, the key of the loaded plug-ins and the
    // suffix of the test's name, so it must hold only letters, digits and underscores.
    const char *Name;
    // The index is the InfoNo asked for; one past the last entry must give an empty text.
    std::vector<std::string> Info;
    TBytes (*Sample)();
    const char *FileName;
    // A file of the format claiming another size; empty for a size the
    // format cannot state. None where no such file can be built (WebP states
    // 14 bits a side).
    TBytes (*Claiming)(uint32_t Width, uint32_t Height) = nullptr;
};

// GoogleTest prints a failing parameter through this; without it the report would show the raw
// bytes of the struct.
std::ostream &operator<<(std::ostream &Out, const TPluginCase &Case)
{
    return Out << Case.Name;
}

// Tall enough that progress has many rows to report, odd in width so that
// rows carry padding.
TBytes JpegSample()
{
    return WriteJpeg(MakePattern(61, 120, 3));
}

TBytes PngSample()
{
    TPngPicture p = MakePngPicture(61, 120, PNG_COLOR_TYPE_RGB, 8);
    // Interlaced rows come in several passes, yet the progress reported over them still has to
    // rise with every call.
    p.Interlaced = true;
    return WritePng(p);
}

TBytes GifSample()
{
    TGifPicture p;
    p.ScreenWidth = 61;
    p.ScreenHeight = 120;
    p.Colors = MakeColors(64, 7);
    // The frame fills the whole screen and uses as many colours as the table above holds.
    p.Frames.push_back(MakeGifFrame(0, 0, 61, 120, 64));
    p.Frames[0].Interlaced = true;
    return WriteGif(p);
}

// Lossy WebP reports rows sixteen at a time, so its sample is taller.
TBytes WebPSample()
{
    // At sixteen rows a report, 800 rows give about 50 reports. With 120 rows there would be about
    // 8, too few for the test that stops at the 21st call, and each step would exceed a twentieth
    // of the whole.
    return WriteWebP(MakePattern(61, 800, 3), TWebPKind::Lossy);
}

TBytes TiffSample()
{
    TTiffPicture p = MakeTiffPicture(61, 120, 3, 8, PHOTOMETRIC_RGB);
    p.Compression = COMPRESSION_LZW;
    // Two rows a strip make 60 strips of the 120 rows, so a decoder that goes strip by strip still
    // moves in small steps.
    p.RowsPerStrip = 2;
    return WriteTiff(p);
}

// Made by the libraries' own encoders, once. ifavif converts in bands of
// rows, so its sample is taller.
TBytes AvifSample()
{
    // The static runs the encoder on the first call only; later calls copy the kept bytes. If the
    // encoder throws, the static stays uninitialised and the next call tries again. Speed 10 and
    // one job keep the encoding quick and simple.
    static const TBytes file =
        EncodeWith("avifenc", {"-s", "10", "-j", "1", "{in}", "{out}"}, {MakeSmoothPicture(61, 800, 3, 8)}, ".avif");
    return file;
}

TBytes HeifSample()
{
    static const TBytes file =
        EncodeWith("heif-enc", {"-q", "80", "-o", "{out}", "{in}"}, {MakeSmoothPicture(61, 120, 3, 8)}, ".heic");
    return file;
}

TBytes JxlSample()
{
    static const TBytes file =
        EncodeWith("cjxl", {"{in}", "{out}", "-d", "1", "-e", "3"}, {MakeSmoothPicture(61, 120, 3, 8)}, ".jxl");
    return file;
}

TBytes JpegClaiming(uint32_t Width, uint32_t Height)
{
    // A JPEG frame header holds 16 bits a side. Without this check the casts below would wrap,
    // 65537 becoming 1, and the file would claim a small picture; the empty result tells the
    // caller to skip the size.
    if (Width > 0xFFFF || Height > 0xFFFF)
        return {};
    return WithJpegSize(WriteJpeg(MakePattern(16, 16, 3)), uint16_t(Width), uint16_t(Height));
}

TBytes PngClaiming(uint32_t Width, uint32_t Height)
{
    return WithPngSize(WritePng(MakePngPicture(4, 4, PNG_COLOR_TYPE_RGB, 8)), Width, Height);
}

// The screen's fields hold 16 bits; a frame placed at their end reaches past.
TBytes GifClaiming(uint32_t Width, uint32_t Height)
{
    // Splits a side into a frame's start and length so that the frame ends at Side when the screen
    // cannot state it: 65536 gives start 65535 and length 1, 70000 gives start 65535 and length
    // 4465. A side that fits gets a frame of at most 4 pixels at 0, so for 300 the size has to
    // come from the screen.
    auto place = [](uint32_t Side, int &Start, int &Length) {
        Start = Side > 0xFFFF ? 0xFFFF : 0;
        Length = Side > 0xFFFF ? int(Side - 0xFFFF) : int(std::min<uint32_t>(Side, 4));
    };
    TGifPicture p;
    p.ScreenWidth = int(std::min<uint32_t>(Width, 0xFFFF));
    p.ScreenHeight = int(std::min<uint32_t>(Height, 0xFFFF));
    p.Colors = MakeColors(4, 1);
    int left = 0, top = 0, width = 0, height = 0;
    place(Width, left, width);
    place(Height, top, height);
    p.Frames.push_back(MakeGifFrame(left, top, width, height, 4));
    return WriteGif(p);
}

TBytes TiffClaiming(uint32_t Width, uint32_t Height)
{
    const TBytes small = WriteTiff(MakeTiffPicture(4, 4, 3, 8, PHOTOMETRIC_RGB));
    // Each call changes one entry of the directory and hands the bytes on; the strips still hold
    // the 4x4 picture.
    return WithTiffTag(WithTiffTag(small, TIFFTAG_IMAGEWIDTH, Width), TIFFTAG_IMAGELENGTH, Height);
}

TBytes AvifClaiming(uint32_t Width, uint32_t Height)
{
    // The sample comes back as a copy, so patching it leaves the kept file whole for the other
    // tests.
    return WithIspeSize(AvifSample(), Width, Height);
}

TBytes HeifClaiming(uint32_t Width, uint32_t Height)
{
    return WithIspeSize(HeifSample(), Width, Height);
}

const std::vector<TPluginCase> &Cases()
{
    // The texts are compared exactly, including the order of the patterns. The WebP row leaves
    // Claiming null, which skips the bounds test. The JPEG XL row claims sizes with a bare header,
    // which is enough because a claim within the bounds is only asked for its information, never
    // decoded.
    static const std::vector<TPluginCase> cases = {
        {"ifjpeg", {"00IN", "Lumora JPEG plug-in 1.0 (libjpeg-turbo)", "*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG"},
         JpegSample, "photo.jpg", JpegClaiming},
        {"ifpng", {"00IN", "Lumora PNG plug-in 1.0 (libpng)", "*.apng;*.png", "PNG"},
         PngSample, "picture.png", PngClaiming},
        {"ifgif", {"00IN", "Lumora GIF plug-in 1.0 (giflib)", "*.gif", "GIF"}, GifSample, "anim.gif", GifClaiming},
        {"ifwebp", {"00IN", "Lumora WebP plug-in 1.0 (libwebp)", "*.webp", "WebP"}, WebPSample, "web.webp"},
        {"iftiff", {"00IN", "Lumora TIFF plug-in 1.0 (libtiff)", "*.tif;*.tiff", "TIFF"}, TiffSample, "scan.tif",
         TiffClaiming},
        {"ifavif", {"00IN", "Lumora AVIF plug-in 1.0 (libavif)", "*.avifs;*.avif", "AVIF"}, AvifSample, "photo.avif",
         AvifClaiming},
        {"ifheif", {"00IN", "Lumora HEIF plug-in 1.0 (libheif)", "*.hif;*.heif;*.heic", "HEIF"}, HeifSample,
         "photo.heic", HeifClaiming},
        {"ifjxl", {"00IN", "Lumora JPEG XL plug-in 1.0 (libjxl)", "*.jxl", "JPEG XL"}, JxlSample, "photo.jxl",
         JxlCodestreamClaiming},
    };
    return cases;
}

// Loads a plug-in on first use and keeps it until the process ends, so tests of one plug-in share
// a single loaded module and whatever state it holds. Tests that need a fresh load use
// TCopiedPlugin instead.
TSpiPlugin &PluginOf(const TPluginCase &Case)
{
    static std::map<std::string, std::unique_ptr<TSpiPlugin>> loaded;
    // A new name gets a null slot, which marks it as not loaded. If loading throws, the slot stays
    // null and the next test tries again.
    auto &slot = loaded[Case.Name];
    if (!slot)
        slot = std::make_unique<TSpiPlugin>(Case.Name);
    return *slot;
}

// GoogleTest makes a new fixture for every test, while the plug-in behind Plugin() stays loaded
// between them.
class ContractTest : public TLeakCheckedParamTest<TPluginCase> {
protected:
    TSpiPlugin &Plugin() { return PluginOf(GetParam()); }
    TBytes Sample() { return GetParam().Sample(); }
};

TEST_P(ContractTest, GivesItsInformationTexts)
{
    const auto &expected = GetParam().Info;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Plugin().Info(int32_t(i)), expected[i]) << "InfoNo " << i;
    EXPECT_EQ(Plugin().Info(int32_t(expected.size())), "");
    EXPECT_EQ(Plugin().Info(-1), "");
    // Five bytes hold four characters and the terminator, so a text starting "Lumora" comes back
    // as "Lumo"; a buffer of one byte has room for the terminator alone.
    EXPECT_EQ(Plugin().Info(1, 5), expected[1].substr(0, 4)) << "cut to BufLen - 1";
    EXPECT_EQ(Plugin().Info(0, 1), "");
}

TEST_P(ContractTest, KnowsItsFormatByTheHeadAlone)
{
    const TBytes own = Sample();
    EXPECT_NE(Plugin().IsSupported(GetParam().FileName, own), 0);
    // A missing or empty name must not cost a good file its recognition, and the right name must
    // not win it for sixteen zero bytes.
    EXPECT_NE(Plugin().IsSupported("no-extension", own), 0);
    EXPECT_NE(Plugin().IsSupported("", own), 0);
    EXPECT_EQ(Plugin().IsSupported(GetParam().FileName, TBytes(16, 0)), 0);
    // Tries every plug-in against the samples of all the others. The closest pair is AVIF and
    // HEIF, which share the ISO base media container, so recognising the container alone is not
    // enough.
    for (const TPluginCase &other : Cases()) {
        // Name is a C string, so the text is compared and not the pointer.
        if (std::strcmp(other.Name, GetParam().Name) == 0)
            continue;
        const TBytes foreign = other.Sample();
        EXPECT_EQ(Plugin().IsSupported(GetParam().FileName, foreign), 0) << other.Name << "'s file";
        EXPECT_EQ(Plugin().Picture(foreign).Result, SPI_UNKNOWN_FORMAT) << other.Name << "'s file";
        PictureInfo info{};
        EXPECT_EQ(Plugin().PictureInfo(foreign, info), SPI_UNKNOWN_FORMAT) << other.Name << "'s file";
    }
}

TEST_P(ContractTest, PictureInfoDescribesThePicture)
{
    const TBytes data = Sample();
    PictureInfo info;
    // The fill makes a field the plug-in forgets to set show up: left, top and hInfo are expected
    // to be zero, and a zeroed struct would hide the omission.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(Plugin().PictureInfo(data, info), SPI_SUCCESS);
    const TDecoded decoded = Plugin().Picture(data);
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    EXPECT_EQ(info.left, 0);
    EXPECT_EQ(info.top, 0);
    EXPECT_EQ(info.width, decoded.Header.biWidth);
    EXPECT_EQ(info.height, decoded.Header.biHeight);
    EXPECT_EQ(info.colorDepth, decoded.Header.biBitCount);
    const HLOCAL text = info.hInfo; // packed: never bind a reference to it
    // A sound picture carries no text; a cut one that still decodes carries "damaged".
    EXPECT_EQ(text, nullptr);
    // At 24 bits a row of 61 pixels takes 183 bytes and is padded to 184; that last byte must be
    // zero and not leftover memory.
    EXPECT_TRUE(decoded.PaddingZero);
}

TEST_P(ContractTest, FileFromAnOffsetEqualsMemory)
{
    const TBytes data = Sample();
    const TDecoded fromMemory = Plugin().Picture(data);
    ASSERT_EQ(fromMemory.Result, SPI_SUCCESS);
    PictureInfo memoryInfo{};
    ASSERT_EQ(Plugin().PictureInfo(data, memoryInfo), SPI_SUCCESS);
    // The 128 bytes a MacBinary header puts before the data.
    for (size_t offset : {size_t(0), size_t(128)}) {
        SCOPED_TRACE(offset);
        // The file is the filler followed by the sample. A plug-in that ignored the offset would
        // meet 0x5A bytes at the start and not know the format.
        TTempFile file(std::string(GetParam().Name) + "-offset.bin", TBytes(offset, 0x5A), data);
        const TDecoded fromFile = Plugin().PictureFromFile(file.Path(), intptr_t(offset));
        ASSERT_EQ(fromFile.Result, SPI_SUCCESS);
        EXPECT_EQ(std::memcmp(&fromFile.Header, &fromMemory.Header, sizeof fromFile.Header), 0);
        EXPECT_TRUE(fromFile.Image == fromMemory.Image) << FirstDifference(fromFile.Image, fromMemory.Image);
        PictureInfo fileInfo{};
        ASSERT_EQ(Plugin().PictureInfoFromFile(file.Path(), intptr_t(offset), fileInfo), SPI_SUCCESS);
        // The struct is packed and both copies start zeroed, so comparing raw bytes compares the
        // fields and no stray padding.
        EXPECT_EQ(std::memcmp(&fileInfo, &memoryInfo, sizeof fileInfo), 0);
    }
}

TEST_P(ContractTest, RefusesBadArguments)
{
    const TBytes data = Sample();
    const char *buf = reinterpret_cast<const char *>(data.data());
    // Both start null and are passed to the failing calls below, so one check after them shows
    // that none left a block behind.
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    EXPECT_EQ(Plugin().RawPicture(nullptr, 10, SPI_INPUT_MEMORY, &info, &bits), SPI_READ_ERROR);
    // The second argument is the length for memory input but the offset for file input, and a
    // negative value is a read error for either.
    EXPECT_EQ(Plugin().RawPicture(buf, -1, SPI_INPUT_MEMORY, &info, &bits), SPI_READ_ERROR);
    EXPECT_EQ(Plugin().RawPicture(buf, intptr_t(data.size()), SPI_INPUT_MEMORY, nullptr, &bits), SPI_INTERNAL_ERROR);
    EXPECT_EQ(Plugin().RawPicture(buf, intptr_t(data.size()), 2, &info, &bits), SPI_NOT_IMPLEMENTED);
    EXPECT_EQ(Plugin().RawPicture("no-such-file", 0, SPI_INPUT_FILE, &info, &bits), SPI_READ_ERROR);
    // A directory can be opened on Linux but not read as a file, so this reaches a different
    // failure from the missing file above.
    EXPECT_EQ(Plugin().RawPicture(".", 0, SPI_INPUT_FILE, &info, &bits), SPI_READ_ERROR);
    // Empty input is readable, it just matches no format, hence a different code from the null
    // buffer.
    EXPECT_EQ(Plugin().RawPicture(buf, 0, SPI_INPUT_MEMORY, &info, &bits), SPI_UNKNOWN_FORMAT);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
    // Only the low three bits choose the input.
    ASSERT_EQ(Plugin().RawPicture(buf, intptr_t(data.size()), 0x101, &info, &bits), SPI_SUCCESS);
    // On success both blocks belong to the caller, who frees them with LocalFree.
    LocalFree(info);
    LocalFree(bits);
    TTempFile file(std::string(GetParam().Name) + "-short.bin", {}, data);
    // An offset beyond the end leaves no bytes to read, which counts as empty input and not as a
    // read error.
    EXPECT_EQ(Plugin().PictureFromFile(file.Path(), intptr_t(data.size()) + 10).Result, SPI_UNKNOWN_FORMAT);
    EXPECT_EQ(Plugin().PictureFromFile(file.Path(), -1).Result, SPI_READ_ERROR);
}

TEST_P(ContractTest, RefusesAFileTooLargeToRead)
{
    // The file keeps its valid head, so only its size can be the reason for the refusal. It grows
    // to 3 GiB, 3221225472 bytes, more than a signed 32-bit length can hold; the cast to uintmax_t
    // keeps the shift itself from overflowing.
    TTempFile file(std::string(GetParam().Name) + "-huge.bin", {}, Sample());
    // Sparse: it takes no room on the disk.
    std::filesystem::resize_file(file.Path(), uintmax_t(3) << 30);
    EXPECT_EQ(Plugin().PictureFromFile(file.Path(), 0).Result, SPI_NO_MEMORY);
}

// A claim within the bounds is believed before any pixel is read; one beyond
// them is refused as out of memory, before any is allocated.
TEST_P(ContractTest, RefusesAPictureBeyondTheBoundsBeforeDecoding)
{
    if (GetParam().Claiming == nullptr)
        GTEST_SKIP() << "the format cannot state a size beyond the bounds";
    PictureInfo info{};
    // The control case: a patched file of modest size is accepted, so the refusals below are due
    // to the size and not to the patching.
    ASSERT_EQ(Plugin().PictureInfo(GetParam().Claiming(300, 200), info), SPI_SUCCESS);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    for (const auto &[width, height] : OversizeSides()) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const TBytes huge = GetParam().Claiming(width, height);
        // The format cannot state this size, as with a JPEG side above 65535.
        if (huge.empty())
            continue;
        EXPECT_EQ(Plugin().PictureInfo(huge, info), SPI_NO_MEMORY);
        EXPECT_EQ(Plugin().Picture(huge).Result, SPI_NO_MEMORY);
    }
}

TEST_P(ContractTest, ReportsProgressFromZeroToDenom)
{
    // Every call is recorded and answered with 0, which lets the decode go on to its end.
    std::vector<std::pair<int32_t, int32_t>> calls;
    const TDecoded decoded = Plugin().Picture(Sample(), [&](int32_t Num, int32_t Denom) {
        calls.emplace_back(Num, Denom);
        return 0;
    });
    ASSERT_EQ(decoded.Result, SPI_SUCCESS);
    ASSERT_GE(calls.size(), 2u);
    const int32_t denom = calls.front().second;
    ASSERT_GT(denom, 0);
    EXPECT_EQ(calls.front().first, 0);
    EXPECT_EQ(calls.back().first, denom);
    // The denominator must stay fixed and the numerator rise strictly, so a repeated call fails,
    // even a second one at the end. A step may be a twentieth at most: 6 for a denominator of 120.
    // Below 20 the division gives 0, and the maximum still allows steps of one.
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, denom);
        EXPECT_GT(calls[i].first, calls[i - 1].first) << "call " << i;
        EXPECT_LE(calls[i].first - calls[i - 1].first, std::max(1, denom / 20)) << "call " << i;
    }
}

TEST_P(ContractTest, StopsWhenTheCallbackSaysSo)
{
    const TBytes data = Sample();
    // Counts from zero, so 0 stops at the very first report. Stopping at 20 needs at least 21
    // reports from every sample, which is why the samples are tall.
    for (int stopAt : {0, 1, 5, 20}) {
        SCOPED_TRACE(stopAt);
        int calls = 0;
        // The old count is compared before it grows: for 5 the sixth call returns 1 and leaves the
        // count at 6. A further call would push it past stopAt + 1.
        const TDecoded decoded = Plugin().Picture(data, [&](int32_t, int32_t) { return calls++ == stopAt ? 1 : 0; });
        EXPECT_EQ(decoded.Result, SPI_ABORTED);
        EXPECT_EQ(calls, stopAt + 1) << "called again after being asked to stop";
    }
}

// A cut file is shown as far as it decodes, and said to be damaged; one cut
// before any picture data is refused.
TEST_P(ContractTest, ShowsTruncatedDataDamagedOrRefusesIt)
{
    const TBytes data = Sample();
    for (double part : {0.0, 0.25, 0.5, 0.75, 0.9}) {
        for (size_t length : {size_t(part * double(data.size())), size_t(1), size_t(8), size_t(16)}) {
            SCOPED_TRACE(length);
            // The minimum keeps the end inside the data should a sample be shorter than a fixed
            // length.
            const TBytes cut(data.begin(), data.begin() + std::min(length, data.size()));
            const int32_t result = Plugin().Picture(cut).Result;
            // Sixteen bytes or fewer must fail, which covers the empty cut too. Longer cuts may be
            // refused or shown, but a shown one has to say that it is damaged.
            if (length <= 16) {
                EXPECT_NE(result, SPI_SUCCESS);
            } else if (result == SPI_SUCCESS) {
                EXPECT_EQ(Plugin().PictureInfoText(cut), "damaged");
            }
        }
    }
}

TEST_P(ContractTest, SurvivesCorruptData)
{
    const TBytes data = Sample();
    // A fixed seed gives the same damage on every run, so the round named in a failure can be
    // repeated.
    uint32_t seed = 12345;
    // The comma first advances the seed, then gives its upper 24 bits; the low bits of such a
    // generator repeat after short periods.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 300; ++round) {
        TBytes bad = data;
        // Runs from 1 to 8 and starts over: round 7 makes 8 changes, round 8 makes 1.
        const int flips = 1 + round % 8;
        // Even rounds damage only the first 256 bytes, where headers lie; odd rounds strike
        // anywhere in the file. The mask is 1 to 255, never 0, so each change really alters its
        // byte.
        for (int i = 0; i < flips; ++i)
            bad[next() % std::min<size_t>(bad.size(), round % 2 ? bad.size() : 256)] ^= uint8_t(1 + next() % 255);
        PictureInfo info{};
        // The result is ignored: damage may or may not reach the header, and what matters is that
        // the call returns.
        Plugin().PictureInfo(bad, info);
        // Success or not, whatever comes back must be a sound DIB; the
        // harness checks the blocks and frees them.
        const TDecoded decoded = Plugin().Picture(bad);
        if (decoded.Result != SPI_SUCCESS) {
            EXPECT_GT(decoded.Result, 0) << "round " << round;
        }
    }
}

// A copy of a plug-in, loaded afresh from a folder of its own by a relative
// path, as a host in that folder would load it.
class TCopiedPlugin {
public:
    // Copies the module, with its codec only if asked, and loads the copy. Being a file of its
    // own, the copy is a separate module to the loader and shares nothing with the one PluginOf
    // keeps.
    TCopiedPlugin(const std::string &Name, const TTempFolder &Folder, bool WithCodec) : codec_(Folder / (Name + "-codec.so"))
    {
        const std::string built = std::string(LUMORA_PLUGIN_DIR) + "/" + Name;
        std::filesystem::copy_file(built + ".spi", Folder / (Name + ".spi"));
        if (WithCodec)
            std::filesystem::copy_file(built + "-codec.so", codec_);
        // The current directory belongs to the whole process, so it is switched for the dlopen
        // alone and put back before the handle is checked, which restores it after a failed load
        // too. The "./" matters: without a slash dlopen would search the library paths instead.
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(Folder.Path());
        handle_ = dlopen(("./" + Name + ".spi").c_str(), RTLD_NOW | RTLD_LOCAL);
        std::filesystem::current_path(before);
        if (handle_ == nullptr)
            throw std::runtime_error(dlerror());
    }
    ~TCopiedPlugin() { Unload(); }
    TCopiedPlugin(const TCopiedPlugin &) = delete;
    TCopiedPlugin &operator=(const TCopiedPlugin &) = delete;

    // F must match the export's real signature, since the cast checks nothing, and the pointer is
    // good only until Unload.
    template <class F> F Export(const char *Name) const { return reinterpret_cast<F>(dlsym(handle_, Name)); }
    bool CodecLoaded() const
    {
        // RTLD_NOLOAD finds the module only if it is already loaded, but then adds a reference.
        // The dlclose gives it back; otherwise the check itself would keep the codec loaded after
        // Unload.
        void *codec = dlopen(codec_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (codec != nullptr)
            dlclose(codec);
        return codec != nullptr;
    }
    void Unload()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
        // Lets the destructor run after an explicit Unload without closing the handle twice.
        handle_ = nullptr;
    }

private:
    // The path of the copy in the folder, so a codec loaded by the shared plug-in is not mistaken
    // for this one.
    std::string codec_;
    void *handle_ = nullptr;
};

// A search asks for texts and heads only: the codec library, in the module
// beside the .spi, is loaded by the first call that reads a picture, found
// where the .spi was loaded from whatever the current directory is by then,
// and unloaded with the .spi.
TEST_P(ContractTest, LoadsItsCodecOnlyToReadAPicture)
{
    // Declared before the plug-in so that it is destroyed after it, once the module is unloaded.
    TTempFolder folder;
    TCopiedPlugin plugin(GetParam().Name, folder, true);
    char text[256];
    EXPECT_GT(plugin.Export<SPI_GetPluginInfo>("GetPluginInfo")(1, text, sizeof text), 0);
    TBytes head = Sample();
    // IsSupported gets a bare pointer and no length, so the buffer must be at least 2048 bytes
    // long; a shorter sample is filled up with zeros.
    head.resize(std::max<size_t>(head.size(), 2048), 0);
    EXPECT_NE(plugin.Export<SPI_IsSupported>("IsSupported")(GetParam().FileName, head.data()), 0);
    EXPECT_FALSE(plugin.CodecLoaded());

    const TBytes data = Sample();
    PictureInfo info{};
    EXPECT_EQ(plugin.Export<SPI_GetPictureInfo>("GetPictureInfo")(reinterpret_cast<const char *>(data.data()),
                                                                  intptr_t(data.size()), SPI_INPUT_MEMORY, &info),
              SPI_SUCCESS);
    // The current directory was restored long before this call, so the codec can only have been
    // found through the place of the .spi.
    EXPECT_TRUE(plugin.CodecLoaded());
    HLOCAL infoBlock = nullptr, bits = nullptr;
    ASSERT_EQ(plugin.Export<SPI_GetPicture>("GetPicture")(reinterpret_cast<const char *>(data.data()),
                                                          intptr_t(data.size()), SPI_INPUT_MEMORY, &infoBlock, &bits,
                                                          nullptr, 0),
              SPI_SUCCESS);
    LocalFree(infoBlock);
    LocalFree(bits);
    plugin.Unload();
    EXPECT_FALSE(plugin.CodecLoaded());
}

// Without its codec module a plug-in still names itself and knows its files;
// reading a picture fails as an internal error, touching nothing.
TEST_P(ContractTest, WithoutItsCodecFailsToReadAPictureOnly)
{
    TTempFolder folder;
    TCopiedPlugin plugin(GetParam().Name, folder, false);
    char text[256];
    EXPECT_GT(plugin.Export<SPI_GetPluginInfo>("GetPluginInfo")(1, text, sizeof text), 0);
    const TBytes data = Sample();
    TBytes head = data;
    head.resize(std::max<size_t>(head.size(), 2048), 0);
    EXPECT_NE(plugin.Export<SPI_IsSupported>("IsSupported")(GetParam().FileName, head.data()), 0);
    PictureInfo info{};
    EXPECT_EQ(plugin.Export<SPI_GetPictureInfo>("GetPictureInfo")(reinterpret_cast<const char *>(data.data()),
                                                                  intptr_t(data.size()), SPI_INPUT_MEMORY, &info),
              SPI_INTERNAL_ERROR);
    HLOCAL infoBlock = nullptr, bits = nullptr;
    EXPECT_EQ(plugin.Export<SPI_GetPicture>("GetPicture")(reinterpret_cast<const char *>(data.data()),
                                                          intptr_t(data.size()), SPI_INPUT_MEMORY, &infoBlock, &bits,
                                                          nullptr, 0),
              SPI_INTERNAL_ERROR);
    // Both pointers must still hold the null they were given, leaving the host nothing to free.
    EXPECT_EQ(infoBlock, nullptr);
    EXPECT_EQ(bits, nullptr);
}

// Names each run after its plug-in, such as ifjpeg, where GoogleTest would otherwise use the row's
// index.
INSTANTIATE_TEST_SUITE_P(Plugins, ContractTest, ::testing::ValuesIn(Cases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}
