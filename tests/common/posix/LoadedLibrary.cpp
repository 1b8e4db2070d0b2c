#include "tests/common/LoadedLibrary.h"

#include <fstream>

// The dynamic loader's mappings end with the file's path.
bool LoadedInThisProcess(const std::string &Path)
{
    std::ifstream in("/proc/self/maps");
    for (std::string line; std::getline(in, line);)
        if (line.size() >= Path.size() && line.compare(line.size() - Path.size(), Path.size(), Path) == 0)
            return true;
    return false;
}
