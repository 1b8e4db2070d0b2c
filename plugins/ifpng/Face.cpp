// What ifpng tells of itself, and how it knows a PNG file: all that a
// search asks, without the codec library.
#include <cstring>

#include "plugins/common/PluginFormat.h"

namespace {

// The eight bytes that open every PNG file.
const uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool Matches(const uint8_t *Head)
{
    return std::memcmp(Head, Signature, sizeof Signature) == 0;
}

// One entry for both, so that the viewer's listing and dialog, which take
// each plug-in's first entry, include APNG files. The host puts a plug-in
// first for a file only by the extension after the entry's last dot, so the
// common one goes last.
const char *const InfoTexts[] = {"00IN", "Lumora PNG plug-in 1.0 (libpng)", "*.apng;*.png", "PNG"};

}

const TPluginFace ThePluginFace = {InfoTexts, sizeof Signature, Matches};
