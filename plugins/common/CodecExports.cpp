// The exports that read a picture, in a .spi that holds only its face
// (FaceExports.cpp answers the rest): they go to the whole plug-in,
// built beside it with its codec library (LUMORA_CODEC_MODULE), loaded on
// the first such call. A search loads every plug-in and asks only for texts,
// so it no longer pays for loading libheif, libavif, libjxl and what they
// pull in (tens of milliseconds of relocations and start-up code).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "PluginFormat.h"

namespace {

// Read as the .spi loads: a relative path of it would mean another file
// once the host has changed its current directory.
std::string CodecModulePath()
{
    Dl_info info{};
    if (dladdr(&ThePluginFace, &info) == 0 || info.dli_fname == nullptr)
        return {};
    char full[PATH_MAX];
    if (realpath(info.dli_fname, full) == nullptr)
        return {};
    std::string path = full;
    return path.substr(0, path.rfind('/') + 1) + LUMORA_CODEC_MODULE;
}

const std::string TheCodecModulePath = CodecModulePath();

class TCodecModule {
public:
    TCodecModule()
    {
        if (TheCodecModulePath.empty())
            return;
        handle_ = dlopen(TheCodecModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            return;
        getPictureInfo_ = reinterpret_cast<SPI_GetPictureInfo>(dlsym(handle_, "GetPictureInfo"));
        getPicture_ = reinterpret_cast<SPI_GetPicture>(dlsym(handle_, "GetPicture"));
    }
    ~TCodecModule()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    TCodecModule(const TCodecModule &) = delete;
    TCodecModule &operator=(const TCodecModule &) = delete;

    SPI_GetPictureInfo GetPictureInfo() const { return getPictureInfo_; }
    SPI_GetPicture GetPicture() const { return getPicture_; }

private:
    void *handle_ = nullptr;
    SPI_GetPictureInfo getPictureInfo_ = nullptr;
    SPI_GetPicture getPicture_ = nullptr;
};

// Loaded once, by the first call that needs it; unloaded with the .spi.
const TCodecModule &Codec()
{
    static const TCodecModule codec;
    return codec;
}

} // namespace

extern "C" {

SPI_EXPORT int32_t SPI_CALL GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info)
{
    const SPI_GetPictureInfo call = Codec().GetPictureInfo();
    return call != nullptr ? call(Buf, Len, Flag, Info) : SPI_INTERNAL_ERROR;
}

SPI_EXPORT int32_t SPI_CALL GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle,
                                       HLOCAL *BitsHandle, SPI_PROGRESS Callback, intptr_t UserData)
{
    const SPI_GetPicture call = Codec().GetPicture();
    return call != nullptr ? call(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData) : SPI_INTERNAL_ERROR;
}

}
