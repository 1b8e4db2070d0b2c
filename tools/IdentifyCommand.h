#pragma once

#include <string>

#include "tools/Host.h"

// lumora-spi identify INPUT: the exit code.
int RunIdentify(THost &Host, const std::string &Input);
