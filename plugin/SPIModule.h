// The module under a TSPI: one loaded plug-in library, in this process or in
// a runner. It says which of the nine exports exist and makes the calls with
// their exact prototypes; TSPI above it keeps every check and message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <spi.h>

#include "platform/kernel/Library.h"
#include "plugin/SPIInformation.h"

// The nine exports, in the order of the module's entry fields.
enum class TSPIExport : uint8_t {
    seGetPluginInfo,
    seIsSupported,
    seGetPictureInfo,
    seGetPicture,
    seGetPreview,
    seGetArchiveInfo,
    seGetFileInfo,
    seGetFile,
    seConfigurationDlg
};
constexpr size_t SPIExportCount = 9;
const char *SPIExportName(TSPIExport Export);
// One bit per export, bit n for ordinal n.
using TSPIExports = uint32_t;
constexpr TSPIExports ExportBit(TSPIExport E) { return TSPIExports{1} << static_cast<unsigned>(E); }
TSPIExports ExportSet(std::span<const TSPIExport> Exports);

// What CreateSPI's probe leads to: the exports of the class that each API
// version names, and of the class of every other version. A runner loads
// the class's module in the probe's own round trip.
struct TSPIClassRequirement {
    const char *APIVersion;
    std::span<const TSPIExport> Required;
};
struct TSPIProbeClasses {
    std::span<const TSPIClassRequirement> Classes;
    std::span<const TSPIExport> Other;
    TSPIExports RequiredBy(const std::string &APIVersion) const;
};

class TSPIModule {
public:
    TSPIModule();
    TSPIModule(const TSPIModule &) = delete;
    TSPIModule &operator=(const TSPIModule &) = delete;
    virtual ~TSPIModule();

    // The library's full path as its loader reports it; empty when unknown.
    virtual std::string FileName() const = 0;
    // Nonzero while the module lives.
    virtual HMODULE Handle() const = 0;
    virtual bool Has(TSPIExport Export) const = 0;
    // An export's address in this process; none for a module that runs elsewhere.
    virtual void *GetProc(const char *Name) const = 0;

    // The information strings, read where the plug-in lives; none when the
    // plug-in was lost while they were read.
    virtual std::optional<TSPIInformation> ReadInformation() = 0;
    virtual int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) = 0;
    virtual int32_t IsSupported(const char *FileName, const void *Head) = 0;
    virtual int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) = 0;
    virtual int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                               SPI_PROGRESS Callback, intptr_t UserData) = 0;
    virtual int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                               SPI_PROGRESS Callback, intptr_t UserData) = 0;
};

// The progress callback of a picture call that no handler hears: it answers
// "go on" and does nothing else, so a runner answers the plug-in's reports
// itself instead of making each one a round trip.
int32_t SPI_CALL QuietProgress(int32_t Num, int32_t Denom, intptr_t UserData);

// Modules of either kind that are loaded and not yet freed, for leak tests.
int LoadedSPIModuleCount();
