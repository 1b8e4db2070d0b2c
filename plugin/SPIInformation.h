// A plug-in's information strings and the one loop that reads them, run by
// the module where the plug-in lives: in this process or in its runner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TSPIInformation {
    std::string APIVersion;
    std::string Title;
    // Of equal length: entry k of both from information numbers 2k+2, 2k+3.
    std::vector<std::string> Extensions;
    std::vector<std::string> Descriptions;
};

// A plug-in that answers every information number would otherwise keep the
// pair loop going until memory runs out; no real plug-in comes near this.
constexpr int32_t MaxExtensionPairs = 4096;
// Each text ends at its first NUL and holds at most this many bytes.
constexpr size_t MaxInformationText = 256;

using TGetPluginInfo = std::function<int32_t(int32_t InfoNo, char *Buf, int32_t BufLen)>;

// One call of the export: sloppy old plug-ins strcpy their texts whatever
// BufLen says, so they get the announced length and a roomy buffer behind
// it, and Buf receives at most BufLen bytes of what they wrote.
int32_t CallGetPluginInfo(const TGetPluginInfo &GetPluginInfo, int32_t InfoNo, char *Buf, int32_t BufLen);

// Information 0 and 1, then the pairs 2 and 3, 4 and 5, ... until the first
// pair that is not given whole; the second number of a pair is asked only
// when the first was given. Every call goes through CallGetPluginInfo.
TSPIInformation ReadSPIInformation(const TGetPluginInfo &GetPluginInfo);

// The same, for a plug-in that writes its texts in the system's code page:
// each text converted to UTF-8 once read whole.
TSPIInformation ReadSPIInformationAsUtf8(const TGetPluginInfo &GetPluginInfo);
