// A plug-in loaded into the plug-in runner and called over its channel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugin/PluginRunner.h"
#include "plugin/SPIModule.h"

// None when the runner cannot load the file (or crashes loading it).
// Next: see LoadSPIModule; taken by every runner but one under Wine.
std::unique_ptr<TSPIModule> LoadRemoteSPIModule(const std::string &FileName, TSPIExports Required,
                                                TRunnerKind Kind = NativeRunnerKind(),
                                                const TSPIProbeClasses *Next = nullptr);
// The runner of this system's own plug-ins, started now for the loads to come.
std::shared_ptr<void> PrestartSPIRunner();
// Tells the Linux runner the files a search is about to probe, in order;
// held while the search runs.
std::shared_ptr<void> ExpectRemoteSPIModules(const std::vector<std::string> &Paths);
// The runner's process id while one runs, else 0 (for tests).
int SPIRunnerProcessId();
