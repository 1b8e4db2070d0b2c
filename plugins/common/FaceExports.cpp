// The exports that a plug-in's face answers alone: its texts and whether a
// head is of its format. Compiled into the .spi and into the whole plug-in.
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

}
