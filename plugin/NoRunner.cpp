// The module loader's runner in a build that has none (Windows, so far):
// plug-ins of the host's own machine load in process, and no other kind
// reaches here (HelperProcessesSupported).
#include "plugin/RemoteSPIModule.h"
#include "plugin/WinePrefix.h"

std::unique_ptr<TSPIModule> LoadRemoteSPIModule(const std::string &, TSPIExports, TRunnerKind,
                                                const TSPIProbeClasses *)
{
    return nullptr;
}

std::shared_ptr<void> PrestartSPIRunner()
{
    return nullptr;
}

int SPIRunnerProcessId()
{
    return 0;
}

std::string WineProgram()
{
    return std::string();
}
