// One plug-in's GetPictureInfo and GetPicture over arbitrary data in memory.
// Whatever comes back must be a DIB that fits its blocks, and every block
// must be freed again.
#include <spi.h>

#include <cstddef>
#include <cstdint>
#include <stdlib.h>

extern "C" {
int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info);
int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                   SPI_PROGRESS Callback, intptr_t UserData);
}

volatile uint8_t FuzzSink;

namespace {

struct TStop {
    int Calls = 0;
    int StopAt = -1;
};

int32_t OnProgress(int32_t Num, int32_t Denom, intptr_t UserData)
{
    auto *stop = reinterpret_cast<TStop *>(UserData);
    if (Num < 0 || Num > Denom || Denom <= 0)
        __builtin_trap();
    return stop->Calls++ == stop->StopAt ? 1 : 0;
}

void CheckDib(HLOCAL Info, HLOCAL Bits, const PictureInfo &Picture)
{
    const size_t infoSize = LocalSize(Info);
    const size_t bitsSize = LocalSize(Bits);
    if (infoSize < sizeof(BITMAPINFOHEADER))
        __builtin_trap();
    const auto *header = static_cast<const BITMAPINFOHEADER *>(LocalLock(Info));
    const auto *bits = static_cast<const uint8_t *>(LocalLock(Bits));
    if (header == nullptr || bits == nullptr)
        __builtin_trap();
    const uint64_t stride = DIBRowBytes(uint32_t(header->biWidth), header->biBitCount);
    if (header->biWidth <= 0 || header->biHeight <= 0 || stride * uint64_t(header->biHeight) > bitsSize ||
        infoSize != sizeof(BITMAPINFOHEADER) + 4 * uint64_t(header->biClrUsed) ||
        header->biWidth != Picture.width || header->biHeight != Picture.height)
        __builtin_trap();
    // ASan proves the rows lie inside the block: one allocation holds both ends.
    FuzzSink = uint8_t(bits[0] + bits[stride * uint64_t(header->biHeight) - 1]);
    LocalUnlock(Info);
    LocalUnlock(Bits);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const size_t live = LocalLiveCount();
    // Both ways of orientation: some plug-ins read more of the file when it is off.
    ::setenv("LUMORA_NO_ORIENT", Size % 2 != 0 ? "1" : "0", 1);
    const char *buf = reinterpret_cast<const char *>(Data);
    PictureInfo picture{};
    const int32_t described = GetPictureInfo(buf, intptr_t(Size), SPI_INPUT_MEMORY, &picture);
    // The text of a picture said to be damaged is the host's to free.
    const HLOCAL text = picture.hInfo; // packed: never bind a reference to it
    if (text != nullptr)
        LocalFree(text);
    // A few bytes may rightly describe a huge picture (arithmetic-coded JPEG
    // pads missing data with zeros, GIF fills a blank canvas); decoding one
    // takes seconds, which the tests cover, and would only slow the search.
    if (described == SPI_SUCCESS && int64_t(picture.width) * picture.height > (int64_t(1) << 24))
        return 0;
    TStop stop;
    if (Size > 0 && Data[Size - 1] % 4 == 0)
        stop.StopAt = Data[Size - 1] / 4 % 16;
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    const int32_t result =
        GetPicture(buf, intptr_t(Size), SPI_INPUT_MEMORY, &info, &bits, OnProgress, reinterpret_cast<intptr_t>(&stop));
    if (result == SPI_SUCCESS) {
        // A picture GetPicture makes, GetPictureInfo must describe.
        if (described != SPI_SUCCESS)
            __builtin_trap();
        CheckDib(info, bits, picture);
        LocalFree(info);
        LocalFree(bits);
    } else if (info != nullptr || bits != nullptr) {
        __builtin_trap();
    }
    if (LocalLiveCount() != live)
        __builtin_trap();
    return 0;
}
