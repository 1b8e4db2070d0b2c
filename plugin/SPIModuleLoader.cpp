#include "plugin/SPIModuleLoader.h"

#include <array>
#include <fstream>

#include "platform/kernel/Environment.h"
#include "plugin/LocalSPIModule.h"
#include "plugin/RemoteSPIModule.h"
#include "plugin/WinePrefix.h"

namespace {

std::optional<TSPIModuleMode> &ChosenMode()
{
    static std::optional<TSPIModuleMode> mode;
    return mode;
}

bool &WindowsPluginSkipped()
{
    static bool skipped = false;
    return skipped;
}

uint32_t LittleEndian(const unsigned char *Bytes, size_t Count)
{
    uint32_t value = 0;
    for (size_t i = Count; i-- > 0;)
        value = value << 8 | Bytes[i];
    return value;
}

// The machine of a PE file: the "MZ" header points at the "PE\0\0" one, whose
// first field it is.
TModuleKind PortableExecutableKind(std::ifstream &In)
{
    constexpr uint32_t kMachineI386 = 0x14c;
    constexpr uint32_t kMachineAmd64 = 0x8664;
    // Where the PE header may start in any file a loader takes.
    constexpr uint32_t kMaxHeaderOffset = 64 * 1024 * 1024;
    unsigned char offset[4];
    if (!In.seekg(0x3c) || !In.read(reinterpret_cast<char *>(offset), sizeof offset))
        return TModuleKind::mkNone;
    const uint32_t at = LittleEndian(offset, 4);
    unsigned char header[6];
    if (at < 0x40 || at > kMaxHeaderOffset || !In.seekg(at) || !In.read(reinterpret_cast<char *>(header), sizeof header))
        return TModuleKind::mkNone;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
        return TModuleKind::mkNone;
    switch (LittleEndian(header + 4, 2)) {
    case kMachineI386: return TModuleKind::mkWindows32;
    case kMachineAmd64: return TModuleKind::mkWindows64;
    default: return TModuleKind::mkNone;
    }
}

} // namespace

TModuleKind ModuleKindOf(const std::string &FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    std::array<char, 4> magic{};
    if (!in.read(magic.data(), magic.size()))
        return TModuleKind::mkNone;
    if (magic == std::array<char, 4>{'\x7f', 'E', 'L', 'F'})
        return TModuleKind::mkElf;
    if (magic[0] == 'M' && magic[1] == 'Z')
        return PortableExecutableKind(in);
    return TModuleKind::mkNone;
}

bool WindowsPluginsNeedWine()
{
    return WindowsPluginSkipped();
}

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
    const TModuleKind kind = ModuleKindOf(FileName);
    switch (kind) {
    case TModuleKind::mkElf:
        if (SPIModuleMode() == TSPIModuleMode::mmInProcess)
            return LoadLocalSPIModule(FileName);
        return LoadRemoteSPIModule(FileName, ExportSet(Required));
    // A Windows DLL never loads here: always in the runner of its machine.
    case TModuleKind::mkWindows32:
    case TModuleKind::mkWindows64:
        if (WineProgram().empty()) {
            WindowsPluginSkipped() = true;
            return nullptr;
        }
        return LoadRemoteSPIModule(FileName, ExportSet(Required),
                                   kind == TModuleKind::mkWindows32 ? TRunnerKind::rkWindows32
                                                                    : TRunnerKind::rkWindows64);
    case TModuleKind::mkNone: break;
    }
    return nullptr;
}

const char *SPIModuleModeName(TSPIModuleMode Mode)
{
    return Mode == TSPIModuleMode::mmInProcess ? "in-process" : "runner";
}
