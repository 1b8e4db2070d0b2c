// What ifjxl tells of itself, and how it knows a JPEG XL file: all that a
// search asks, without the codec library.
#include <cstring>

#include "plugins/common/PluginFormat.h"

namespace {

// A bare codestream, or the signature box of the container (ISO/IEC 18181-2).
const uint8_t Codestream[] = {0xFF, 0x0A};
const uint8_t Container[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool Matches(const uint8_t *Head)
{
    return std::memcmp(Head, Codestream, sizeof Codestream) == 0 ||
           std::memcmp(Head, Container, sizeof Container) == 0;
}

const char *const InfoTexts[] = {"00IN", "Lumora JPEG XL plug-in 1.0 (libjxl)", "*.jxl", "JPEG XL"};

}

const TPluginFace ThePluginFace = {InfoTexts, sizeof Container, Matches};
