// Whether this process still has a library loaded, by the path it was
// loaded from: what a test checks after a plug-in was unloaded.
#pragma once

#include <string>

bool LoadedInThisProcess(const std::string &Path);
