// What ifgif tells of itself, and how it knows a GIF file: all that a
// search asks, without the codec library.
#include <cstring>

#include "plugins/common/PluginFormat.h"

namespace {

bool Matches(const uint8_t *Head)
{
    return std::memcmp(Head, "GIF87a", 6) == 0 || std::memcmp(Head, "GIF89a", 6) == 0;
}

const char *const InfoTexts[] = {"00IN", "Lumora GIF plug-in 1.0 (giflib)", "*.gif", "GIF"};

}

const TPluginFace ThePluginFace = {InfoTexts, 6, Matches};
