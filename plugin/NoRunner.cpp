// The module loader's runner in a build that has none: every plug-in loads in
// process (SPIModuleMode follows HelperProcessesSupported).
#include "plugin/RemoteSPIModule.h"

std::unique_ptr<TSPIModule> LoadRemoteSPIModule(const std::string &, TSPIExports)
{
    return nullptr;
}

int SPIRunnerProcessId()
{
    return 0;
}
