/*
 * Maps exports to names and bit sets, picks the set an API version requires, and counts live
 * modules through the base class's constructor and destructor.
 */
#include "plugin/SPIModule.h"

#include <array>
#include <atomic>

namespace {

// Must keep the order of TSPIExport, whose ordinal is the index here.
constexpr std::array<const char *, SPIExportCount> kExportNames = {
    "GetPluginInfo", "IsSupported", "GetPictureInfo", "GetPicture",      "GetPreview",
    "GetArchiveInfo", "GetFileInfo", "GetFile",       "ConfigurationDlg"};

std::atomic<int> liveModules{0};

} // namespace

const char *SPIExportName(TSPIExport Export)
{
    return kExportNames[static_cast<size_t>(Export)];
}

TSPIExports ExportSet(std::span<const TSPIExport> Exports)
{
    // Ordinals 0 and 3 give 1 | 8 = 9; duplicates change nothing, and an empty span gives 0.
    TSPIExports set = 0;
    for (const TSPIExport e : Exports)
        set |= ExportBit(e);
    return set;
}

TSPIExports TSPIProbeClasses::RequiredBy(const std::string &APIVersion) const
{
    // The first exact match wins.
    for (const TSPIClassRequirement &c : Classes)
        if (APIVersion == c.APIVersion)
            return ExportSet(c.Required);
    return ExportSet(Other);
}

TSPIModule::TSPIModule()
{
    // If a derived constructor throws, the base destructor still runs, so the count stays
    // balanced.
    ++liveModules;
}

TSPIModule::~TSPIModule()
{
    --liveModules;
}

int LoadedSPIModuleCount()
{
    return liveModules.load();
}

int32_t SPI_CALL QuietProgress(int32_t, int32_t, intptr_t)
{
    return 0;
}
