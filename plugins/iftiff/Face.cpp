// What iftiff tells of itself, and how it knows a TIFF file: all that a
// search asks, without the codec library.
#include "plugins/common/PluginFormat.h"

namespace {

bool Matches(const uint8_t *Head)
{
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    return (Head[0] == 'I' && Head[1] == 'I' && (Head[2] == 42 || Head[2] == 43) && Head[3] == 0) ||
           (Head[0] == 'M' && Head[1] == 'M' && Head[2] == 0 && (Head[3] == 42 || Head[3] == 43));
}

const char *const InfoTexts[] = {"00IN", "Lumora TIFF plug-in 1.0 (libtiff)", "*.tif;*.tiff", "TIFF"};

}

const TPluginFace ThePluginFace = {InfoTexts, 4, Matches};
