// One of Lumora's .spi loaded through the platform's library loader, its
// exports called as the host calls them, and its DIB read back as pixels.
#pragma once

#include <spi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/Library.h"
#include "tests/plugins/TestImage.h"

using TBytes = std::vector<uint8_t>;

// What GetPicture handed back, copied out of its blocks.
struct TDecoded {
    int32_t Result = -100;
    BITMAPINFOHEADER Header{};
    size_t InfoSize = 0;
    size_t BitsSize = 0;
    bool PaddingZero = true;
    TTestImage Image; // top-down, from the DIB
};

class TSpiPlugin {
public:
    explicit TSpiPlugin(const std::string &Name);

    std::string Info(int32_t InfoNo, int32_t BufLen = 255) const;
    int32_t IsSupported(const std::string &FileName, const TBytes &Data) const;
    int32_t PictureInfo(const TBytes &Data, ::PictureInfo &Info) const;
    int32_t PictureInfoFromFile(const std::string &Path, intptr_t Offset, ::PictureInfo &Info) const;
    // The text of GetPictureInfo's record ("damaged" after a damaged decode
    // of the same data), its block freed.
    std::string PictureInfoText(const TBytes &Data) const;

    // The callback sees every report; it returns nonzero to stop.
    using TCallback = std::function<int32_t(int32_t Num, int32_t Denom)>;
    TDecoded Picture(const TBytes &Data, const TCallback &Callback = {}) const;
    TDecoded PictureFromFile(const std::string &Path, intptr_t Offset, const TCallback &Callback = {}) const;
    int32_t RawPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Progress = nullptr, intptr_t UserData = 0) const;

private:
    TDecoded Call(const char *Buf, intptr_t Len, uint32_t Flag, const TCallback &Callback) const;

    TLibrary library_;
    SPI_GetPluginInfo getPluginInfo_ = nullptr;
    SPI_IsSupported isSupported_ = nullptr;
    SPI_GetPictureInfo getPictureInfo_ = nullptr;
    SPI_GetPicture getPicture_ = nullptr;
};

// A file in the test folder that is removed with the object.
class TTempFile {
public:
    TTempFile(const std::string &Name, const TBytes &Prefix, const TBytes &Data);
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;
    ~TTempFile();
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};
