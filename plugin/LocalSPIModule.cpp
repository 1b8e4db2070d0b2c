#include "plugin/LocalSPIModule.h"

#include "plugin/SPIEntries.h"

namespace {

class TLocalSPIModule : public TSPIModule {
public:
    explicit TLocalSPIModule(TLibrary &&Library)
        : library_(std::move(Library)),
          entries_([this](const char *Name) { return GetProcAddress(library_.Handle(), Name); })
    {
    }

    std::string FileName() const override { return GetModuleFileName(library_.Handle()); }
    HMODULE Handle() const override { return library_.Handle(); }
    void *GetProc(const char *Name) const override { return GetProcAddress(library_.Handle(), Name); }
    bool Has(TSPIExport Export) const override { return entries_.Has(Export); }

    std::optional<TSPIInformation> ReadInformation() override
    {
        return ReadSPIInformation([this](int32_t InfoNo, char *Buf, int32_t BufLen) {
            return entries_.GetPluginInfo(InfoNo, Buf, BufLen);
        });
    }

    int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) override
    {
        return CallGetPluginInfo(entries_.GetPluginInfo, InfoNo, Buf, BufLen);
    }

    int32_t IsSupported(const char *FileName, const void *Head) override { return entries_.IsSupported(FileName, Head); }

    int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) override
    {
        return entries_.GetPictureInfo(Buf, Len, Flag, Info);
    }

    int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return entries_.GetPicture(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

    int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return entries_.GetPreview(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

private:
    TLibrary library_;
    const TSPIEntries entries_;
};

} // namespace

std::unique_ptr<TSPIModule> LoadLocalSPIModule(const std::string &FileName)
{
    TLibrary library(LoadLibrary(FileName));
    if (!library)
        return nullptr;
    return std::make_unique<TLocalSPIModule>(std::move(library));
}
