// A Windows DLL plug-in in the runner's Windows build. The plug-in speaks the
// ANSI code page: its texts become UTF-8 here, and the host's UTF-8 file names
// become the plug-in's ANSI names; a name that the code page cannot hold goes
// as its short name, or the file goes as memory (Flag 1).
#include "plugin/LocalSPIModule.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "SharedBlocks.h"
#include "WindowsCalls.h"
#include "platform/kernel/PluginText.h"
#include "plugin/SPIEntries.h"

namespace {

// A GetPluginInfo text is at most this long in the plug-in's code page.
constexpr int32_t kAnsiBuffer = 1024;

class TWindowsSPIModule : public TSPIModule {
public:
    explicit TWindowsSPIModule(void *Module)
        : module_(Module), entries_([Module](const char *Name) { return windows::ModuleSymbol(Module, Name); })
    {
    }
    ~TWindowsSPIModule() override { windows::UnloadModule(module_); }

    std::string FileName() const override { return windows::HostPath(windows::ModulePath(module_)); }
    HMODULE Handle() const override { return module_; }
    void *GetProc(const char *Name) const override { return windows::ModuleSymbol(module_, Name); }
    bool Has(TSPIExport Export) const override { return entries_.Has(Export); }

    std::optional<TSPIInformation> ReadInformation() override
    {
        if (!windows::ServesWindowsHost())
            return ReadSPIInformation(
                [this](int32_t InfoNo, char *Buf, int32_t BufLen) { return GetPluginInfo(InfoNo, Buf, BufLen); });
        // As the host's own module reads them in process: whole texts of the
        // code page, converted once read.
        return ReadSPIInformationAsUtf8([this](int32_t InfoNo, char *Buf, int32_t BufLen) {
            return entries_.GetPluginInfo(InfoNo, Buf, BufLen);
        });
    }

    // For a Linux host the plug-in writes ANSI into a buffer of its own; Buf
    // receives the text as UTF-8, cut at a whole character, and the result
    // counts its bytes. A Windows host gets the plug-in's own bytes and result.
    int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) override
    {
        if (windows::ServesWindowsHost())
            return CallGetPluginInfo(entries_.GetPluginInfo, InfoNo, Buf, BufLen);
        std::vector<char> ansi(kAnsiBuffer, '\0');
        const int32_t result = CallGetPluginInfo(entries_.GetPluginInfo, InfoNo, ansi.data(), kAnsiBuffer);
        if (Buf == nullptr || BufLen <= 0)
            return result;
        if (result == 0) {
            Buf[0] = '\0';
            return result;
        }
        const std::string text = PluginTextToUtf8(std::string_view(ansi.data(), ::strnlen(ansi.data(), ansi.size())));
        size_t n = std::min(text.size(), static_cast<size_t>(BufLen) - 1);
        while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        std::memcpy(Buf, text.data(), n);
        Buf[n] = '\0';
        return n > 0 ? static_cast<int32_t>(n) : result;
    }

    int32_t IsSupported(const char *FileName, const void *Head) override
    {
        const std::string name = AnsiName(FileName).value_or(std::string());
        return entries_.IsSupported(name.c_str(), Head);
    }

    int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) override
    {
        TInput input;
        if (!Prepare(Buf, Len, Flag, input))
            return SPI_READ_ERROR;
        return entries_.GetPictureInfo(input.Buf(Buf), input.Len, input.Flag, Info);
    }

    int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return Picture(entries_.GetPicture, Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

    int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return Picture(entries_.GetPreview, Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

private:
    static int32_t Picture(SPI_GetPicture Call, const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle,
                           HLOCAL *BitsHandle, SPI_PROGRESS Callback, intptr_t UserData)
    {
        TInput input;
        if (!Prepare(Buf, Len, Flag, input))
            return SPI_READ_ERROR;
        return Call(input.Buf(Buf), input.Len, input.Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

    // What the plug-in is given for Buf: its ANSI file name, or the file's
    // bytes as memory.
    struct TInput {
        std::string Name;
        std::string Data;
        bool IsMemory = false;
        intptr_t Len = 0;
        uint32_t Flag = 0;
        const char *Buf(const char *Given) const
        {
            if (IsMemory)
                return Data.empty() ? nullptr : Data.data();
            return Name.empty() && Given == nullptr ? nullptr : Name.c_str();
        }
    };

    // The name as the plug-in's code page holds it, or else its short name.
    static std::optional<std::string> AnsiName(const char *FileName)
    {
        if (FileName == nullptr)
            return std::nullopt;
        return PluginFileName(WideToUtf8(windows::SystemPath(FileName)));
    }

    static bool Prepare(const char *Buf, intptr_t Len, uint32_t Flag, TInput &Input)
    {
        Input.Len = Len;
        Input.Flag = Flag;
        if ((Flag & 7) == SPI_INPUT_MEMORY) {
            Input.IsMemory = true;
            if (Buf != nullptr && Len > 0)
                Input.Data.assign(Buf, static_cast<size_t>(Len));
            return true;
        }
        if (std::optional<std::string> ansi = AnsiName(Buf)) {
            Input.Name = std::move(*ansi);
            return true;
        }
        // No ANSI form and no short name: the bytes from the offset on, as memory.
        std::optional<std::string> data = windows::ReadFileFrom(windows::SystemPath(Buf), Len);
        if (!data)
            return false;
        Input.IsMemory = true;
        Input.Data = std::move(*data);
        Input.Len = static_cast<intptr_t>(Input.Data.size());
        Input.Flag = (Flag & ~uint32_t{7}) | SPI_INPUT_MEMORY;
        return true;
    }

    void *module_;
    const TSPIEntries entries_;
};

} // namespace

std::unique_ptr<TSPIModule> LoadLocalSPIModule(const std::string &FileName)
{
    void *module = windows::LoadModule(windows::SystemPath(FileName));
    if (module == nullptr)
        return nullptr;
    windows::RedirectLocalMemory(module);
    return std::make_unique<TWindowsSPIModule>(module);
}
