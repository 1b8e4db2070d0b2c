// What ifwebp tells of itself, and how it knows a WebP file: all that a
// search asks, without the codec library.
#include <cstring>

#include "plugins/common/PluginFormat.h"

namespace {

bool Matches(const uint8_t *Head)
{
    return std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0;
}

const char *const InfoTexts[] = {"00IN", "Lumora WebP plug-in 1.0 (libwebp)", "*.webp", "WebP"};

}

const TPluginFace ThePluginFace = {InfoTexts, 12, Matches};
