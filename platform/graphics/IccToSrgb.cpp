/*
 * Runs one Little CMS transform from the embedded profile to sRGB in place, over the colour table
 * or over the rows; each return before it leaves the colours untouched, and the unique_ptr holders
 * close whatever was opened.
 */
#include "platform/graphics/IccToSrgb.h"

#include <lcms2.h>

#include <memory>

namespace {

struct TProfileCloser {
    void operator()(void *Profile) const { cmsCloseProfile(Profile); }
};
struct TTransformDeleter {
    void operator()(void *Transform) const { cmsDeleteTransform(Transform); }
};

} // namespace

void IccToSrgb(const std::vector<uint8_t> &Icc, uint32_t BitCount, uint8_t *Bits, uint64_t Stride, uint32_t Width,
               uint32_t Height, RGBQUAD *Colors, uint32_t ColorCount)
{
    if (Icc.empty())
        return;
    std::unique_ptr<void, TProfileCloser> from(
        cmsOpenProfileFromMem(Icc.data(), static_cast<cmsUInt32Number>(Icc.size())));
    std::unique_ptr<void, TProfileCloser> srgb(cmsCreate_sRGBProfile());
    if (!from || !srgb || cmsGetColorSpace(from.get()) != cmsSigRgbData)
        return;
    const bool table = BitCount <= 8;
    // RGBQUAD is blue, green, red and a fourth byte, so table entries share the 32-bit pixel
    // layout.
    const cmsUInt32Number format = table || BitCount == 32 ? TYPE_BGRA_8 : TYPE_BGR_8;
    const cmsUInt32Number flags = format == TYPE_BGRA_8 ? cmsFLAGS_COPY_ALPHA : 0;
    std::unique_ptr<void, TTransformDeleter> transform(
        cmsCreateTransform(from.get(), format, srgb.get(), format, INTENT_PERCEPTUAL, flags));
    if (!transform)
        return;
    if (table) {
        cmsDoTransform(transform.get(), Colors, Colors, ColorCount);
        return;
    }
    const auto stride = static_cast<cmsUInt32Number>(Stride);
    // The stride steps over row padding: three 24-bit pixels fill 9 bytes of a 12-byte row.
    cmsDoTransformLineStride(transform.get(), Bits, Bits, Width, Height, stride, stride, 0, 0);
}
