#pragma once

#include "tools/CommandLine.h"
#include "tools/Host.h"

// lumora-spi convert: the exit code.
int RunConvert(THost &Host, const TConvertOptions &Options);

// FOLDER/NAME.EXT for an input converted with -o: the input's bare name with
// its last extension replaced.
std::string BatchOutputName(const std::string &Folder, const std::string &Input, TOutputFormat Format);
