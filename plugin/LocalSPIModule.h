// A plug-in loaded into this process, called through its export addresses.
#pragma once

#include <memory>
#include <string>

#include "plugin/SPIModule.h"

// None when the file is not a loadable library.
std::unique_ptr<TSPIModule> LoadLocalSPIModule(const std::string &FileName);
