// The nine exports of one plug-in library, looked up by name in the order in
// which the module's construction looks them up; shared by every module that
// holds a library itself.
#pragma once

#include <functional>

#include <spi.h>

#include "plugin/SPIModule.h"

struct TSPIEntries {
    // Name to address in the library; none when it does not export the name.
    using TLookUp = std::function<void *(const char *Name)>;
    explicit TSPIEntries(const TLookUp &LookUp);

    bool Has(TSPIExport Export) const;

    SPI_GetPluginInfo GetPluginInfo = nullptr;
    SPI_IsSupported IsSupported = nullptr;
    SPI_GetPictureInfo GetPictureInfo = nullptr;
    SPI_GetPicture GetPicture = nullptr;
    SPI_GetPreview GetPreview = nullptr;
    void *GetArchiveInfo = nullptr;
    void *GetFileInfo = nullptr;
    void *GetFile = nullptr;
    void *ConfigurationDlg = nullptr;
};
