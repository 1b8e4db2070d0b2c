// The exports that read a picture, over the format that the plug-in defines;
// with FaceExports.cpp every plug-in exports exactly these four.
#include "plugins/common/PluginFormat.h"

extern "C" {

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
