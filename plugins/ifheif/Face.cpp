// What ifheif tells of itself, and how it knows a HEIF file: all that a
// search asks, without the codec library.
#include <iterator>

#include "plugins/common/IsoMedia.h"
#include "plugins/common/PluginFormat.h"

namespace {

// HEVC stills and sequences, and the brands that name no codec; AVIF (which
// also carries mif1) is ifavif's.
const char *const Brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"};
const char *const AvifBrands[] = {"avif", "avis"};

bool Matches(const uint8_t *Head)
{
    return HasBrand(Head, Brands, std::size(Brands)) && !HasBrand(Head, AvifBrands, std::size(AvifBrands));
}

// The host puts a plug-in first for a file only by the extension after the
// entry's last dot, so the common one goes last.
const char *const InfoTexts[] = {"00IN", "Lumora HEIF plug-in 1.0 (libheif)", "*.hif;*.heif;*.heic", "HEIF"};

}

const TPluginFace ThePluginFace = {InfoTexts, IsoMediaHeadSize, Matches};
