#include "plugin/LocalSPIModule.h"

#include <vector>

#include "platform/kernel/PluginText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "plugin/SPIEntries.h"

namespace {

// A file larger than this does not go through memory on a name's account.
constexpr int64_t kMaxMemoryInput = int64_t{2} << 30;

// What a plug-in is given for a picture: the caller's memory as it is, the
// file's name in the plug-in's code page, or, for a name that the code page
// cannot hold and that has no short name, the file's bytes from the offset
// on as memory (Flag 1).
class TPluginInput {
public:
    // False when the file can be named neither way nor read.
    bool Prepare(const char *Buf, intptr_t Len, uint32_t Flag)
    {
        buf_ = Buf;
        len_ = Len;
        flag_ = Flag;
        if ((Flag & 7u) != SPI_INPUT_FILE || Buf == nullptr)
            return true;
        if (std::optional<std::string> name = PluginFileName(Buf)) {
            // A name that reads the same is passed as the caller gave it.
            if (*name != Buf) {
                name_ = std::move(*name);
                buf_ = name_.c_str();
            }
            return true;
        }
        return ReadFrom(Buf, Len);
    }

    const char *Buf() const { return buf_; }
    intptr_t Len() const { return len_; }
    uint32_t Flag() const { return flag_; }

private:
    bool ReadFrom(const std::string &FileName, intptr_t Offset)
    {
        try {
            TFileStream file(FileName, fmOpenRead | fmShareDenyNone);
            const int64_t size = file.Size();
            if (Offset < 0 || size < 0 || size - Offset > kMaxMemoryInput)
                return false;
            data_.resize(static_cast<size_t>(size > Offset ? size - Offset : 0));
            file.SetPosition(Offset);
            file.ReadBuffer(data_.data(), static_cast<int64_t>(data_.size()));
        } catch (const EStreamError &) {
            return false;
        }
        buf_ = data_.data();
        len_ = static_cast<intptr_t>(data_.size());
        flag_ = (flag_ & ~7u) | SPI_INPUT_MEMORY;
        return true;
    }

    const char *buf_ = nullptr;
    intptr_t len_ = 0;
    uint32_t flag_ = 0;
    std::string name_;
    std::vector<char> data_;
};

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
        return ReadSPIInformationAsUtf8([this](int32_t InfoNo, char *Buf, int32_t BufLen) {
            return entries_.GetPluginInfo(InfoNo, Buf, BufLen);
        });
    }

    int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) override
    {
        return CallGetPluginInfo(entries_.GetPluginInfo, InfoNo, Buf, BufLen);
    }

    int32_t IsSupported(const char *FileName, const void *Head) override
    {
        if (FileName == nullptr)
            return entries_.IsSupported(FileName, Head);
        // A name with no form in the code page still offers its head.
        const std::string name = PluginFileName(FileName).value_or(std::string());
        return entries_.IsSupported(name == FileName ? FileName : name.c_str(), Head);
    }

    int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) override
    {
        TPluginInput input;
        if (!input.Prepare(Buf, Len, Flag))
            return SPI_READ_ERROR;
        return entries_.GetPictureInfo(input.Buf(), input.Len(), input.Flag(), Info);
    }

    int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        TPluginInput input;
        if (!input.Prepare(Buf, Len, Flag))
            return SPI_READ_ERROR;
        return entries_.GetPicture(input.Buf(), input.Len(), input.Flag(), InfoHandle, BitsHandle, Callback,
                                   UserData);
    }

    int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        TPluginInput input;
        if (!input.Prepare(Buf, Len, Flag))
            return SPI_READ_ERROR;
        return entries_.GetPreview(input.Buf(), input.Len(), input.Flag(), InfoHandle, BitsHandle, Callback,
                                   UserData);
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
