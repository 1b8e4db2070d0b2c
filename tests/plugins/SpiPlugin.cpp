/*
 * Loads a plug-in, calls its four exports and copies what they return into plain values that tests
 * can compare. Picture and PictureFromFile both go through Call, which passes the data or a path,
 * relays progress to the callback, hands a successful result to ReadDib and frees both blocks.
 * ReadDib checks the header before it uses the sizes in it, then stores the rows top-down. Checks
 * inside these methods report as test failures, so they are meant to run within a test.
 */
#include "tests/plugins/SpiPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

TSpiPlugin::TSpiPlugin(const std::string &Name)
    : library_(LoadLibrary(std::string(LUMORA_PLUGIN_DIR) + "/" + Name + ".spi"))
{
    if (!library_)
        throw std::runtime_error("cannot load " + Name + ".spi");
    getPluginInfo_ = reinterpret_cast<SPI_GetPluginInfo>(GetProcAddress(library_.Handle(), "GetPluginInfo"));
    isSupported_ = reinterpret_cast<SPI_IsSupported>(GetProcAddress(library_.Handle(), "IsSupported"));
    getPictureInfo_ = reinterpret_cast<SPI_GetPictureInfo>(GetProcAddress(library_.Handle(), "GetPictureInfo"));
    getPicture_ = reinterpret_cast<SPI_GetPicture>(GetProcAddress(library_.Handle(), "GetPicture"));
    if (!getPluginInfo_ || !isSupported_ || !getPictureInfo_ || !getPicture_)
        throw std::runtime_error(Name + ".spi lacks an export");
}

std::string TSpiPlugin::Info(int32_t InfoNo, int32_t BufLen) const
{
    char buf[256];
    // With the buffer full of 'X', a terminator anywhere but at the reported length shows up as a
    // different strlen. BufLen must not exceed the 256 bytes here.
    std::memset(buf, 'X', sizeof buf);
    const int32_t length = getPluginInfo_(InfoNo, buf, BufLen);
    if (length <= 0)
        return std::string();
    EXPECT_LT(length, BufLen);
    EXPECT_EQ(std::strlen(buf), size_t(length));
    return std::string(buf, size_t(length));
}

int32_t TSpiPlugin::IsSupported(const std::string &FileName, const TBytes &Data) const
{
    // The host hands over at least 2 KiB of the head, zero-filled past the end.
    TBytes head(Data.begin(), Data.begin() + std::min<size_t>(Data.size(), 2048));
    // A 100-byte file becomes 100 bytes followed by 1948 zeros.
    head.resize(2048, 0);
    return isSupported_(FileName.c_str(), head.data());
}

int32_t TSpiPlugin::PictureInfo(const TBytes &Data, ::PictureInfo &Info) const
{
    return getPictureInfo_(reinterpret_cast<const char *>(Data.data()), intptr_t(Data.size()), SPI_INPUT_MEMORY,
                           &Info);
}

std::string TSpiPlugin::PictureInfoText(const TBytes &Data) const
{
    ::PictureInfo info{};
    if (PictureInfo(Data, info) != SPI_SUCCESS)
        return "(failed)";
    const HLOCAL text = info.hInfo; // packed: never bind a reference to it
    if (text == nullptr)
        return std::string();
    // The block's size bounds the search for the terminator, so the text may fill the block
    // without one.
    const size_t size = LocalSize(text);
    const char *at = static_cast<const char *>(LocalLock(text));
    std::string out(at, strnlen(at, size));
    LocalUnlock(text);
    LocalFree(text);
    return out;
}

int32_t TSpiPlugin::PictureInfoFromFile(const std::string &Path, intptr_t Offset, ::PictureInfo &Info) const
{
    return getPictureInfo_(Path.c_str(), Offset, SPI_INPUT_FILE, &Info);
}

int32_t TSpiPlugin::RawPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle,
                               HLOCAL *BitsHandle, SPI_PROGRESS Progress, intptr_t UserData) const
{
    return getPicture_(Buf, Len, Flag, InfoHandle, BitsHandle, Progress, UserData);
}

TDecoded TSpiPlugin::Picture(const TBytes &Data, const TCallback &Callback) const
{
    return Call(reinterpret_cast<const char *>(Data.data()), intptr_t(Data.size()), SPI_INPUT_MEMORY, Callback);
}

TDecoded TSpiPlugin::PictureFromFile(const std::string &Path, intptr_t Offset, const TCallback &Callback) const
{
    return Call(Path.c_str(), Offset, SPI_INPUT_FILE, Callback);
}

static int32_t RelayProgress(int32_t Num, int32_t Denom, intptr_t UserData)
{
    // UserData is the address of the caller's function object, which lives until Call returns.
    return (*reinterpret_cast<const TSpiPlugin::TCallback *>(UserData))(Num, Denom);
}

// Reads a DIB as the host must: bounded by the blocks' real sizes.
static void ReadDib(TDecoded &Out, HLOCAL Info, HLOCAL Bits)
{
    Out.InfoSize = LocalSize(Info);
    Out.BitsSize = LocalSize(Bits);
    // The ASSERT macros return from the function, which is why it is void and fills Out.
    ASSERT_GE(Out.InfoSize, sizeof(BITMAPINFOHEADER));
    const auto *info = static_cast<const uint8_t *>(LocalLock(Info));
    const auto *bits = static_cast<const uint8_t *>(LocalLock(Bits));
    ASSERT_NE(info, nullptr);
    ASSERT_NE(bits, nullptr);
    std::memcpy(&Out.Header, info, sizeof Out.Header);
    const BITMAPINFOHEADER &h = Out.Header;
    ASSERT_EQ(h.biSize, 40u);
    ASSERT_EQ(h.biPlanes, 1);
    ASSERT_EQ(h.biCompression, BI_RGB);
    ASSERT_GT(h.biWidth, 0);
    ASSERT_GT(h.biHeight, 0) << "rows must be bottom-up";
    ASSERT_TRUE(h.biBitCount == 8 || h.biBitCount == 24 || h.biBitCount == 32) << h.biBitCount;
    ASSERT_EQ(Out.InfoSize, 40 + 4 * size_t(h.biClrUsed)) << "colour table and biClrUsed disagree";
    if (h.biBitCount == 8) {
        ASSERT_TRUE(h.biClrUsed >= 1 && h.biClrUsed <= 256);
    } else {
        ASSERT_EQ(h.biClrUsed, 0u);
    }
    const int channels = h.biBitCount / 8;
    // Rows are padded to 4 bytes: 13 pixels at 24 bits are 312 bits, (312 + 31) / 32 * 4 = 40
    // bytes, of which 39 are used.
    const size_t stride = (size_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    ASSERT_GE(Out.BitsSize, stride * size_t(h.biHeight));
    Out.Image = MakeImage(uint32_t(h.biWidth), uint32_t(h.biHeight), channels);
    const auto *colors = reinterpret_cast<const RGBQUAD *>(info + 40);
    Out.Image.Colors.assign(colors, colors + h.biClrUsed);
    const size_t used = size_t(h.biWidth) * channels;
    for (uint32_t y = 0; y < uint32_t(h.biHeight); ++y) {
        // A DIB stores the bottom row first, so picture row 0 is the last one in the block.
        const uint8_t *row = bits + (size_t(h.biHeight) - 1 - y) * stride;
        std::memcpy(Out.Image.At(0, y), row, used);
        for (size_t i = used; i < stride; ++i)
            Out.PaddingZero = Out.PaddingZero && row[i] == 0;
        if (channels == 1) {
            // A table may have fewer than 256 entries, so indices are checked against biClrUsed.
            for (size_t x = 0; x < used; ++x)
                ASSERT_LT(row[x], h.biClrUsed) << "index outside the colour table";
        }
    }
    LocalUnlock(Info);
    LocalUnlock(Bits);
}

TDecoded TSpiPlugin::Call(const char *Buf, intptr_t Len, uint32_t Flag, const TCallback &Callback) const
{
    TDecoded out;
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    // The address is passed even when Callback is empty; the null progress pointer then keeps
    // RelayProgress from being called with it.
    out.Result = getPicture_(Buf, Len, Flag, &info, &bits, Callback ? RelayProgress : nullptr,
                             reinterpret_cast<intptr_t>(&Callback));
    if (out.Result == SPI_SUCCESS) {
        ReadDib(out, info, bits);
        // LocalFree returns null when it succeeds.
        EXPECT_EQ(LocalFree(info), nullptr);
        EXPECT_EQ(LocalFree(bits), nullptr);
    } else {
        // Both handles started as null, so any other value was stored by the plug-in, which must
        // leave them alone when it fails.
        EXPECT_EQ(info, nullptr) << "handle stored on failure";
        EXPECT_EQ(bits, nullptr) << "handle stored on failure";
    }
    return out;
}

TTempFile::TTempFile(const std::string &Name, const TBytes &Prefix, const TBytes &Data) : path_(Name)
{
    std::FILE *file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path_);
    // The picture starts at offset Prefix.size(), the value to pass as Offset when reading it
    // back.
    for (const TBytes *part : {&Prefix, &Data})
        if (!part->empty())
            std::fwrite(part->data(), 1, part->size(), file);
    std::fclose(file);
}

TTempFile::~TTempFile()
{
    std::remove(path_.c_str());
}
