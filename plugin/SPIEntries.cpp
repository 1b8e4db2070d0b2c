/*
 * Resolves a plug-in library's exports once, at construction, through a name lookup the caller
 * supplies, and afterwards answers which of them were found. A name the lookup cannot resolve
 * leaves a null pointer, so presence needs no separate flag.
 */
#include "plugin/SPIEntries.h"

TSPIEntries::TSPIEntries(const TLookUp &LookUp)
{
    GetPluginInfo = reinterpret_cast<SPI_GetPluginInfo>(LookUp("GetPluginInfo"));
    // Kept as a bare address, like the archive exports below: Has compares it with null, and no
    // prototype is attached.
    ConfigurationDlg = LookUp("ConfigurationDlg");
    IsSupported = reinterpret_cast<SPI_IsSupported>(LookUp("IsSupported"));
    GetPictureInfo = reinterpret_cast<SPI_GetPictureInfo>(LookUp("GetPictureInfo"));
    GetPicture = reinterpret_cast<SPI_GetPicture>(LookUp("GetPicture"));
    GetPreview = reinterpret_cast<SPI_GetPreview>(LookUp("GetPreview"));
    GetArchiveInfo = LookUp("GetArchiveInfo");
    GetFileInfo = LookUp("GetFileInfo");
    GetFile = LookUp("GetFile");
}

bool TSPIEntries::Has(TSPIExport Export) const
{
    switch (Export) {
    case TSPIExport::seGetPluginInfo: return GetPluginInfo != nullptr;
    case TSPIExport::seIsSupported: return IsSupported != nullptr;
    case TSPIExport::seGetPictureInfo: return GetPictureInfo != nullptr;
    case TSPIExport::seGetPicture: return GetPicture != nullptr;
    case TSPIExport::seGetPreview: return GetPreview != nullptr;
    case TSPIExport::seGetArchiveInfo: return GetArchiveInfo != nullptr;
    case TSPIExport::seGetFileInfo: return GetFileInfo != nullptr;
    case TSPIExport::seGetFile: return GetFile != nullptr;
    case TSPIExport::seConfigurationDlg: return ConfigurationDlg != nullptr;
    }
    // Reached only by a value outside the enumeration, which counts as an absent export.
    return false;
}
