// A version 5 header's embedded profile, converted to sRGB as Little CMS
// converts it. Only where the build has Little CMS: the Windows build leaves
// profiles unapplied.
#include <gtest/gtest.h>

#include <lcms2.h>

#include "BmpBuilder.h"
#include "platform/graphics/Bitmap.h"

using bmptest::Bmp;
using bmptest::Load;
using bmptest::PackRows;
using bmptest::Render;

namespace {

// A wide-gamut matrix profile, as Adobe RGB or Display P3 are built.
std::vector<uint8_t> WideProfile()
{
    // Chromaticities as x, y and luminance Y. The red and green primaries lie outside those of
    // sRGB, so saturated colours change when converted.
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    // One curve serves the three channels and is therefore freed once, after the profile has been
    // made from it.
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // With no buffer lcms2 just reports the size needed; the second call fills a vector of that
    // size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// 0x00RRGGBB colours as lcms2 itself brings them from the profile to sRGB.
std::vector<uint32_t> ReferenceSrgb(const std::vector<uint8_t> &Profile, const std::vector<uint32_t> &Colors)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint32_t> out;
    for (uint32_t c : Colors) {
        // 0xC81E0A is passed as the bytes C8, 1E, 0A, the order TYPE_RGB_8 expects.
        const uint8_t in[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        uint8_t rgb[3];
        cmsDoTransform(t, in, rgb, 1);
        out.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    return out;
}

// A version 5 file with its colour space field and profile set, the profile
// behind the pixels as Windows writes it.
std::vector<uint8_t> WithProfile(std::vector<uint8_t> File, const std::vector<uint8_t> &Profile, uint32_t CSType,
                                 uint32_t Shift = 0)
{
    auto put32 = [&](size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i)
            File[At + size_t(i)] = uint8_t(V >> (8 * i));
    };
    // The header starts at byte 14 of the file, so the fields are at 14 plus their offset within
    // it. File must already hold a 124-byte header, or these writes would land in other data.
    put32(14 + 56, CSType);
    // The profile's position counts from the header, not from the file, and is taken before the
    // profile is appended: a 3 x 2 24-bit file has 14 + 124 + 24 = 162 bytes, which gives 148.
    // Shift moves the stated position away from the real one.
    put32(14 + 112, uint32_t(File.size() - 14) + Shift);
    put32(14 + 116, uint32_t(Profile.size()));
    File.insert(File.end(), Profile.begin(), Profile.end());
    return File;
}

// Values for the header's colour space field: the profile is in the file, or the file merely
// refers to one.
constexpr uint32_t Embedded = 0x4D424544, Linked = 0x4C494E4B;
const std::vector<uint32_t> Muted = {0xC81E0A, 0x20A040, 0x3050B0, 0xF0F0F0, 0x101010, 0x808080};

TEST(Bitmap, ConvertsAnEmbeddedProfileToSrgb)
{
    const std::vector<uint8_t> icc = WideProfile();
    const std::vector<uint32_t> converted = ReferenceSrgb(icc, Muted);
    // If the conversion changed nothing, the cases below could not tell an applied profile from an
    // ignored one.
    ASSERT_NE(converted, Muted);
    Bmp b24;
    b24.HeaderSize = 124;
    b24.Pixels = PackRows(3, 2, 24, Muted);
    Bmp b32 = b24;
    b32.BitCount = 32;
    b32.Compression = BI_BITFIELDS;
    b32.Masks[0] = 0xFF0000;
    b32.Masks[1] = 0x00FF00;
    b32.Masks[2] = 0x0000FF;
    b32.Masks[3] = 0xFF000000;
    std::vector<uint32_t> opaque;
    // Full alpha keeps the background out of the rendered colours, so the same expected values
    // hold as for 24 bits.
    for (uint32_t c : Muted)
        opaque.push_back(c | 0xFF000000);
    b32.Pixels = PackRows(3, 2, 32, opaque);
    Bmp b8 = b24;
    b8.BitCount = 8;
    // The colours are in the table and the pixels are bare indices, so a correct result means the
    // table was converted.
    b8.Colors = Muted;
    b8.Pixels = PackRows(3, 2, 8, {0, 1, 2, 3, 4, 5});
    // The first three cases expect converted colours. The others expect the stored ones: a profile
    // that is absent, linked, out of range or unreadable must not make the load fail.
    struct {
        const char *Name;
        std::vector<uint8_t> File;
        std::vector<uint32_t> Expected;
    } cases[] = {
        {"24-bit", WithProfile(b24.Build(), icc, Embedded), converted},
        {"32-bit with alpha", WithProfile(b32.Build(), icc, Embedded), converted},
        {"8-bit, the colour table", WithProfile(b8.Build(), icc, Embedded), converted},
        {"no profile", b24.Build(), Muted},
        {"a linked profile, never opened", WithProfile(b24.Build(), icc, Linked), Muted},
        {"a profile past the end of the file", WithProfile(b24.Build(), icc, Embedded, 100), Muted},
        {"a profile that is not ICC", WithProfile(b24.Build(), std::vector<uint8_t>(200, 9), Embedded), Muted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        Load(bitmap, c.File);
        EXPECT_EQ(Render(bitmap, 0x123456), c.Expected);
    }
}

}
