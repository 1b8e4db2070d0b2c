// Which module a plug-in file gets: by the kind of file (ELF now; Windows DLLs
// later, each in a runner of its machine) and by where plug-ins run.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugin/SPIModule.h"

// In a runner unless LUMORA_PLUGINS_IN_PROCESS=1, or as set here
// (lumora-spi --in-process, the tests).
enum class TSPIModuleMode : uint8_t { mmRunner, mmInProcess };
TSPIModuleMode SPIModuleMode();
void SetSPIModuleMode(TSPIModuleMode Mode);
// How plug-ins run, in the user interface's words.
std::string SPIModuleModeText(TSPIModuleMode Mode);
// The same in one word, for lumora-spi: "runner" or "in-process".
const char *SPIModuleModeName(TSPIModuleMode Mode);

// What a plug-in file is, by its first bytes: an ELF shared object, a
// Windows DLL of either machine, or nothing that loads.
enum class TModuleKind : uint8_t { mkNone, mkElf, mkWindows32, mkWindows64 };
TModuleKind ModuleKindOf(const std::string &FileName);
// A Windows plug-in was skipped because Wine is not installed.
bool WindowsPluginsNeedWine();

// The module of the plug-in file, of the kind the file is and in the place
// SPIModuleMode names; none when it cannot be loaded. Required is the check of
// the class being built: a runner reads the information in the same round
// trip when the check will pass. Next, for CreateSPI's probe, lets a runner
// also load the module of the class that comes next, in the same round trip.
std::unique_ptr<TSPIModule> LoadSPIModule(const std::string &FileName, std::span<const TSPIExport> Required,
                                          const TSPIProbeClasses *Next = nullptr);
// The files a search is about to open through CreateSPI, in order, with no
// handler of the search's events between them: the runner may take them in
// one request, and it stops where the search would stop. Held while the
// search's loads run; none in process.
std::shared_ptr<void> ExpectSPIModules(const std::vector<std::string> &Paths);
// Starts what loading plug-ins here needs (the runner) ahead of a search, so
// that its start overlaps the scan of the folders; held while the search
// runs. None in process.
std::shared_ptr<void> PrepareSPIModules();
