// Helpers for the plug-in host's tests: the fixture plug-ins, scratch folders
// to lay them out in, and what the fixtures recorded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spi.h>

#include "platform/kernel/Environment.h"
#include "plugin/RemoteSPIModule.h"
#include "plugin/SPI.h"
#include "tests/common/CurrentDirGuard.h"
#include "tests/common/LoadedLibrary.h"
#include "tests/common/TempFolder.h"

inline std::string FixtureSPI(const std::string &Name)
{
    return PathIn(LUMORA_FIXTURE_SPI_DIR, Name + ".spi");
}

// A temporary folder that fixture plug-ins are copied into.
class TPluginFolder : public TTempFolder {
public:
    // Copies a fixture plug-in in under AsName; returns the new path.
    std::string Place(const std::string &Fixture, const std::string &AsName) const
    {
        const std::string target = *this / AsName;
        std::filesystem::copy_file(FixtureSPI(Fixture), target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
};

inline bool InProcess()
{
    return SPIModuleMode() == TSPIModuleMode::mmInProcess;
}

// Whether a dynamic loader still has a file mapped: in this process, or in
// the plug-in runner while one runs.
inline bool IsMapped(const std::string &Path)
{
    if (LoadedInThisProcess(Path))
        return true;
    // A runner's mappings, where the system shows them (/proc).
    std::vector<std::string> maps;
    if (const int runner = SPIRunnerProcessId(); runner > 0)
        maps.push_back("/proc/" + std::to_string(runner) + "/maps");
    for (const std::string &file : maps) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.size() >= Path.size() && line.compare(line.size() - Path.size(), Path.size(), Path) == 0)
                return true;
    }
    return false;
}

// Makes the fixture plug-ins log every information number they are asked
// for into a file of their own, wherever they run; removes it again.
class TInfoLog {
public:
    // In a folder of its own: a file named after the process could be one
    // that an earlier process of the same id (Windows reuses them) left.
    TInfoLog() : path_(folder_ / "info.log") { SetEnvironmentVariable("LUMORA_FIXTURE_INFO_LOG", path_); }
    TInfoLog(const TInfoLog &) = delete;
    TInfoLog &operator=(const TInfoLog &) = delete;
    ~TInfoLog()
    {
        SetEnvironmentVariable("LUMORA_FIXTURE_INFO_LOG", "");
    }

    // The numbers asked for since the log began.
    std::vector<int32_t> Numbers() const
    {
        std::vector<int32_t> numbers;
        std::ifstream in(Utf8Path(path_));
        for (int32_t n; in >> n;)
            numbers.push_back(n);
        return numbers;
    }

private:
    TTempFolder folder_;
    std::string path_;
};

// The arguments of the fixture's last picture call, as it records them.
struct TFixtureCall {
    const char *Name;
    const char *Buf;
    intptr_t Len;
    uint32_t Flag;
    const void *Info;
    HLOCAL *InfoHandle;
    HLOCAL *BitsHandle;
    SPI_PROGRESS Progress;
    intptr_t UserData;
    const char *FileName;
    const void *Head;
};

// Only in process: the record lives in the fixture's own memory.
inline const TFixtureCall &LastCall(const TSPI &Module)
{
    using TLast = const TFixtureCall *(*)();
    return *reinterpret_cast<TLast>(Module.GetProc("FixtureLastCall"))();
}
