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

#include "plugin/SPI.h"
#include "tests/common/CurrentDirGuard.h"
#include "tests/common/TempFolder.h"

inline std::string FixtureSPI(const std::string &Name)
{
    return std::string(LUMORA_FIXTURE_SPI_DIR) + "/" + Name + ".spi";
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

// Whether the dynamic loader still has a file mapped into this process.
inline bool IsMapped(const std::string &Path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= Path.size() && line.compare(line.size() - Path.size(), Path.size(), Path) == 0)
            return true;
    return false;
}

// The information numbers the fixture was asked for since it was loaded.
inline std::vector<int32_t> InfoLog(const TSPI &Module)
{
    using TLog = int32_t (*)(int32_t *, int32_t);
    auto log = reinterpret_cast<TLog>(Module.GetProc("FixtureInfoLog"));
    std::vector<int32_t> numbers(64);
    const int32_t n = log != nullptr ? log(numbers.data(), static_cast<int32_t>(numbers.size())) : 0;
    numbers.resize(static_cast<size_t>(std::min<int32_t>(n, 64)));
    return numbers;
}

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

inline const TFixtureCall &LastCall(const TSPI &Module)
{
    using TLast = const TFixtureCall *(*)();
    return *reinterpret_cast<TLast>(Module.GetProc("FixtureLastCall"))();
}
