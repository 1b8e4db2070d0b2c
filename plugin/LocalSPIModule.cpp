#include "plugin/LocalSPIModule.h"

namespace {

class TLocalSPIModule : public TSPIModule {
public:
    explicit TLocalSPIModule(TLibrary &&Library) : library_(std::move(Library))
    {
        // In the order in which the module's construction looks them up.
        getPluginInfo_ = reinterpret_cast<SPI_GetPluginInfo>(GetProc("GetPluginInfo"));
        configurationDlg_ = GetProc("ConfigurationDlg");
        isSupported_ = reinterpret_cast<SPI_IsSupported>(GetProc("IsSupported"));
        getPictureInfo_ = reinterpret_cast<SPI_GetPictureInfo>(GetProc("GetPictureInfo"));
        getPicture_ = reinterpret_cast<SPI_GetPicture>(GetProc("GetPicture"));
        getPreview_ = reinterpret_cast<SPI_GetPreview>(GetProc("GetPreview"));
        getArchiveInfo_ = GetProc("GetArchiveInfo");
        getFileInfo_ = GetProc("GetFileInfo");
        getFile_ = GetProc("GetFile");
    }

    std::string FileName() const override { return GetModuleFileName(library_.Handle()); }
    HMODULE Handle() const override { return library_.Handle(); }
    void *GetProc(const char *Name) const override { return GetProcAddress(library_.Handle(), Name); }

    bool Has(TSPIExport Export) const override
    {
        switch (Export) {
        case TSPIExport::seGetPluginInfo: return getPluginInfo_ != nullptr;
        case TSPIExport::seIsSupported: return isSupported_ != nullptr;
        case TSPIExport::seGetPictureInfo: return getPictureInfo_ != nullptr;
        case TSPIExport::seGetPicture: return getPicture_ != nullptr;
        case TSPIExport::seGetPreview: return getPreview_ != nullptr;
        case TSPIExport::seGetArchiveInfo: return getArchiveInfo_ != nullptr;
        case TSPIExport::seGetFileInfo: return getFileInfo_ != nullptr;
        case TSPIExport::seGetFile: return getFile_ != nullptr;
        case TSPIExport::seConfigurationDlg: return configurationDlg_ != nullptr;
        }
        return false;
    }

    std::optional<TSPIInformation> ReadInformation() override
    {
        return ReadSPIInformation([this](int32_t InfoNo, char *Buf, int32_t BufLen) {
            return getPluginInfo_(InfoNo, Buf, BufLen);
        });
    }

    int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) override
    {
        return CallGetPluginInfo(getPluginInfo_, InfoNo, Buf, BufLen);
    }

    int32_t IsSupported(const char *FileName, const void *Head) override { return isSupported_(FileName, Head); }

    int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) override
    {
        return getPictureInfo_(Buf, Len, Flag, Info);
    }

    int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return getPicture_(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

    int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return getPreview_(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

private:
    TLibrary library_;
    SPI_GetPluginInfo getPluginInfo_ = nullptr;
    SPI_IsSupported isSupported_ = nullptr;
    SPI_GetPictureInfo getPictureInfo_ = nullptr;
    SPI_GetPicture getPicture_ = nullptr;
    SPI_GetPreview getPreview_ = nullptr;
    void *getArchiveInfo_ = nullptr;
    void *getFileInfo_ = nullptr;
    void *getFile_ = nullptr;
    void *configurationDlg_ = nullptr;
};

} // namespace

std::unique_ptr<TSPIModule> LoadLocalSPIModule(const std::string &FileName)
{
    TLibrary library(LoadLibrary(FileName));
    if (!library)
        return nullptr;
    return std::make_unique<TLocalSPIModule>(std::move(library));
}
