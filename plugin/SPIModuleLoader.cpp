#include "plugin/SPIModuleLoader.h"

#include "platform/kernel/BinaryKind.h"
#include "platform/kernel/ChildProcess.h"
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

TModuleKind KindOf(TBinaryKind Kind)
{
    switch (Kind) {
    case TBinaryKind::bkElf: return TModuleKind::mkElf;
    case TBinaryKind::bkPE32: return TModuleKind::mkWindows32;
    case TBinaryKind::bkPE64: return TModuleKind::mkWindows64;
    case TBinaryKind::bkNone: break;
    }
    return TModuleKind::mkNone;
}

} // namespace

TModuleKind ModuleKindOf(const std::string &FileName)
{
    return KindOf(BinaryKindOf(FileName));
}

bool WindowsPluginsNeedWine()
{
    return WindowsPluginSkipped();
}

TSPIModuleMode SPIModuleMode()
{
    std::optional<TSPIModuleMode> &mode = ChosenMode();
    if (!mode)
        mode = GetEnvironmentVariable("LUMORA_PLUGINS_IN_PROCESS") == "1" || !HelperProcessesSupported()
                   ? TSPIModuleMode::mmInProcess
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

std::shared_ptr<void> PrepareSPIModules()
{
    if (SPIModuleMode() != TSPIModuleMode::mmRunner)
        return nullptr;
    return PrestartSPIRunner();
}

std::shared_ptr<void> ExpectSPIModules(const std::vector<std::string> &Paths)
{
    if (SPIModuleMode() != TSPIModuleMode::mmRunner)
        return nullptr;
    std::vector<std::string> plan;
    for (const std::string &path : Paths) {
        const TModuleKind kind = ModuleKindOf(path);
        // A file that loads nowhere never reaches the runner.
        if (kind == TModuleKind::mkNone)
            continue;
        // One that another runner loads ends the plan: were it to stop the
        // search, no file after it may have been loaded.
        if (kind != KindOf(NativeBinaryKind()))
            break;
        plan.push_back(path);
    }
    return plan.empty() ? nullptr : ExpectRemoteSPIModules(plan);
}

std::unique_ptr<TSPIModule> LoadSPIModule(const std::string &FileName, std::span<const TSPIExport> Required,
                                          const TSPIProbeClasses *Next)
{
    const TModuleKind kind = ModuleKindOf(FileName);
    if (kind == TModuleKind::mkNone)
        return nullptr;
    // The kind this system's own loader takes (ELF here, the host's machine
    // on Windows): in process, or in the runner of the same kind.
    if (kind == KindOf(NativeBinaryKind())) {
        if (SPIModuleMode() == TSPIModuleMode::mmInProcess)
            return LoadLocalSPIModule(FileName);
        return LoadRemoteSPIModule(FileName, ExportSet(Required), NativeRunnerKind(), Next);
    }
    // Another kind runs in the Windows runner of its machine: under Wine on
    // Linux; on Windows the 64-bit build runs 32-bit DLLs, but no build ELF
    // objects, nor the 32-bit one 64-bit DLLs.
    if (!HelperProcessesSupported() || kind == TModuleKind::mkElf ||
        (kind == TModuleKind::mkWindows64 && NativeBinaryKind() == TBinaryKind::bkPE32))
        return nullptr;
    const TRunnerKind runner = kind == TModuleKind::mkWindows32 ? TRunnerKind::rkWindows32 : TRunnerKind::rkWindows64;
    if (NativeBinaryKind() == TBinaryKind::bkElf && WineProgram().empty()) {
        WindowsPluginSkipped() = true;
        return nullptr;
    }
    return LoadRemoteSPIModule(FileName, ExportSet(Required), runner, Next);
}

const char *SPIModuleModeName(TSPIModuleMode Mode)
{
    return Mode == TSPIModuleMode::mmInProcess ? "in-process" : "runner";
}
