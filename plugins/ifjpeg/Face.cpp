// What ifjpeg tells of itself, and how it knows a JPEG file: all that a
// search asks, without the codec library.
#include "plugins/common/PluginFormat.h"

namespace {

bool Matches(const uint8_t *Head)
{
    return Head[0] == 0xFF && Head[1] == 0xD8 && Head[2] == 0xFF;
}

const char *const InfoTexts[] = {
    "00IN",
    "Lumora JPEG plug-in 1.0 (libjpeg-turbo)",
    "*.jpg;*.jpeg;*.jpe;*.jfif",
    "JPEG",
};

}

const TPluginFace ThePluginFace = {InfoTexts, 3, Matches};
