// Plug-in modules: one loaded Susie plug-in library, its information strings
// and guarded calls to its exports, and CreateSPI, which opens a file as the
// class its API version names.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <spi.h>

#include "platform/kernel/Library.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "plugin/SPIModuleLoader.h"

// Raised by nothing here: it is part of the interface that CreateSPI absorbs,
// kept for modules and callers that reject a file as no plug-in at all.
LUMORA_EXCEPTION(ESPIInvalidSPI, Exception);
LUMORA_EXCEPTION(ESPIInvalidAPI, Exception);
LUMORA_EXCEPTION(ESPIFOpenErrorSPI, Exception);

class TSPI;

// A reference to a plug-in module class: the exports its check requires, in
// the order the first missing one is reported, and its construction.
struct TSPIClassInfo {
    TClass Class;
    std::span<const TSPIExport> Required;
    std::unique_ptr<TSPI> (*Create)(const std::string &FileName);
};
using TSPIClass = const TSPIClassInfo *;

class TSPI : public TObject {
    LUMORA_CLASS(TSPI, TObject)
public:
    // Raises ESPIFOpenErrorSPI or ESPIInvalidAPI.
    explicit TSPI(const std::string &FileName);
    ~TSPI() override;
    static TSPIClass SPIClass();

    HMODULE Handle() const;
    const std::string &FileName() const { return fileName_; }
    const std::string &APIVersion() const { return apiVersion_; }
    const std::string &Title() const { return title_; }
    TStringList &Extensions() const { return *extensions_; }
    TStringList &Descriptions() const { return *descriptions_; }

    void *GetProc(const char *Name) const;
    void CheckProc(const void *Entry, const char *Name) const;
    // Checks the required exports of the module's own class, whichever class
    // reference it is called through.
    virtual void CheckAPI() const;

    int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) const;

protected:
    // The constructor that subclasses use: Class is the class being built,
    // whose check runs at the point of construction where CheckAPI belongs.
    TSPI(const std::string &FileName, TSPIClass Class);
    // CheckProc for an export of the module.
    void CheckExport(TSPIExport Export) const;

    // CreateSPI's probe: what its class needs next may load with it.
    TSPI(const std::string &FileName, const TSPIProbeClasses &Next);
    TSPI(const std::string &FileName, TSPIClass Class, const TSPIProbeClasses *Next);
    friend std::unique_ptr<TSPI> CreateSPI(const std::string &FileName);

    TSPIClass class_;
    // The loaded library, wherever it runs; it says which of the nine
    // exports (the entry fields) exist.
    std::unique_ptr<TSPIModule> module_;
    std::string fileName_;
    std::string apiVersion_;
    std::string title_;
    std::unique_ptr<TStringList> extensions_;
    std::unique_ptr<TStringList> descriptions_;
};

class TLoaderSPI : public TSPI {
    LUMORA_CLASS(TLoaderSPI, TSPI)
public:
    int32_t IsSupported(const char *FileName, const void *Head) const;

protected:
    TLoaderSPI(const std::string &FileName, TSPIClass Class);
};

class TInSPI : public TLoaderSPI {
    LUMORA_CLASS(TInSPI, TLoaderSPI)
public:
    explicit TInSPI(const std::string &FileName);
    static TSPIClass SPIClass();

    int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) const;
    int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) const;
    // Raises ESPIInvalidAPI when the plug-in does not export GetPreview.
    int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) const;
};

class TAmSPI : public TLoaderSPI {
    LUMORA_CLASS(TAmSPI, TLoaderSPI)
public:
    explicit TAmSPI(const std::string &FileName);
    static TSPIClass SPIClass();
};

class TXnSPI : public TSPI {
    LUMORA_CLASS(TXnSPI, TSPI)
public:
    explicit TXnSPI(const std::string &FileName);
    static TSPIClass SPIClass();
};

// The class that an API version names, compared exactly: "00IN", "00AM",
// "00XN", and TSPI for every other text.
TSPIClass SPIClassOf(const std::string &APIVersion);

// A new module of the class the plug-in's API version names, or none when the
// file cannot be taken as a plug-in. Other failures pass on.
std::unique_ptr<TSPI> CreateSPI(const std::string &FileName);
