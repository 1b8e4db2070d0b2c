#include "plugin/SPIModuleLoader.h"

#include <array>
#include <fstream>

#include "platform/kernel/Environment.h"
#include "plugin/LocalSPIModule.h"
#include "plugin/RemoteSPIModule.h"

namespace {

std::optional<TSPIModuleMode> &ChosenMode()
{
    static std::optional<TSPIModuleMode> mode;
    return mode;
}

// What a plug-in file is, by its first bytes. Windows DLLs ("MZ") get runners
// of their own; nothing loads them yet.
enum class TModuleKind : uint8_t { mkNone, mkElf };

TModuleKind ModuleKindOf(const std::string &FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    std::array<char, 4> magic{};
    if (!in.read(magic.data(), magic.size()))
        return TModuleKind::mkNone;
    if (magic == std::array<char, 4>{'\x7f', 'E', 'L', 'F'})
        return TModuleKind::mkElf;
    return TModuleKind::mkNone;
}

} // namespace

TSPIModuleMode SPIModuleMode()
{
    std::optional<TSPIModuleMode> &mode = ChosenMode();
    if (!mode)
        mode = GetEnvironmentVariable("LUMORA_PLUGINS_IN_PROCESS") == "1" ? TSPIModuleMode::mmInProcess
                                                                          : TSPIModuleMode::mmRunner;
    return *mode;
}

void SetSPIModuleMode(TSPIModuleMode Mode)
{
    ChosenMode() = Mode;
}

std::string SPIModuleModeText(TSPIModuleMode Mode)
{
    return Mode == TSPIModuleMode::mmInProcess ? "プラグインはこのプロセスの中で動作します"
                                               : "プラグインは別のプロセス (ランナー) で動作します";
}

std::unique_ptr<TSPIModule> LoadSPIModule(const std::string &FileName, std::span<const TSPIExport> Required)
{
    switch (ModuleKindOf(FileName)) {
    case TModuleKind::mkElf:
        if (SPIModuleMode() == TSPIModuleMode::mmInProcess)
            return LoadLocalSPIModule(FileName);
        return LoadRemoteSPIModule(FileName, ExportSet(Required));
    case TModuleKind::mkNone: break;
    }
    return nullptr;
}

const char *SPIModuleModeName(TSPIModuleMode Mode)
{
    return Mode == TSPIModuleMode::mmInProcess ? "in-process" : "runner";
}
