// The exports of an import plug-in, over the format that the plug-in defines.
// Compiled into every plug-in, so each exports exactly these four.
#include "plugins/common/PluginFormat.h"

extern "C" {

SPI_EXPORT int32_t SPI_CALL GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen)
{
    return PluginGetInfo(ThePluginFace, InfoNo, Buf, BufLen);
}

SPI_EXPORT int32_t SPI_CALL IsSupported(const char *, const void *Head)
{
    return PluginIsSupported(ThePluginFace, Head);
}

SPI_EXPORT int32_t SPI_CALL GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info)
{
    return PluginGetPictureInfo(ThePluginFormat, Buf, Len, Flag, Info);
}

SPI_EXPORT int32_t SPI_CALL GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle,
                              HLOCAL *BitsHandle, SPI_PROGRESS Callback, intptr_t UserData)
{
    return PluginGetPicture(ThePluginFormat, Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
}

}
