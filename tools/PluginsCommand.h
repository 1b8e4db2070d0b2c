#pragma once

#include <optional>
#include <string>

#include "tools/Host.h"

// lumora-spi plugins [MASK]: the exit code.
int RunPlugins(THost &Host, const std::optional<std::string> &Mask);
