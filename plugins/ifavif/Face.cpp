// What ifavif tells of itself, and how it knows a AVIF file: all that a
// search asks, without the codec library.
#include <iterator>

#include "plugins/common/IsoMedia.h"
#include "plugins/common/PluginFormat.h"

namespace {

// avif marks a still picture, avis a sequence; HEIF pictures with HEVC
// inside are ifheif's.
const char *const Brands[] = {"avif", "avis"};

bool Matches(const uint8_t *Head)
{
    return HasBrand(Head, Brands, std::size(Brands));
}

// The host puts a plug-in first for a file only by the extension after the
// entry's last dot, so the common one goes last.
const char *const InfoTexts[] = {"00IN", "Lumora AVIF plug-in 1.0 (libavif)", "*.avifs;*.avif", "AVIF"};

}

const TPluginFace ThePluginFace = {InfoTexts, IsoMediaHeadSize, Matches};
