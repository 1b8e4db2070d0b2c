// A plug-in loaded into the plug-in runner and called over its channel.
#pragma once

#include <memory>
#include <string>

#include "plugin/PluginRunner.h"
#include "plugin/SPIModule.h"

// None when the runner cannot load the file (or crashes loading it).
std::unique_ptr<TSPIModule> LoadRemoteSPIModule(const std::string &FileName, TSPIExports Required,
                                                TRunnerKind Kind = TRunnerKind::rkLinux);
// The runner's process id while one runs, else 0 (for tests).
int SPIRunnerProcessId();
