/*
 * Makes colour profiles and Exif blocks in memory and works out reference pixels to compare with.
 * The profile makers build with Little CMS and end in SavedProfile, which turns the handle into
 * bytes; the Reference functions open such bytes and convert pixels to sRGB. Oriented deals with
 * position instead, asking StoredPixel where each shown pixel lies in the stored picture.
 */
#include "tests/plugins/TestMetadata.h"

#include <algorithm>
#include <cmath>

// Takes over the profile: the handle is closed here and must not be used afterwards. The first
// save, with no buffer, only reports the size; the second fills the bytes.
TBytes SavedProfile(cmsHPROFILE Profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(Profile, nullptr, &size);
    TBytes bytes(size);
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

TBytes WideProfile(bool Large)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *curves[3] = {};
    for (int c = 0; c < 3; ++c) {
        if (Large) {
            // Three different tables, so that none is stored once for all.
            std::vector<cmsUInt16Number> table(15000);
            // The exponents are 2.2, 2.25 and 2.3, and 0.5 is added below to round. Three tables
            // of 15000 two-byte entries come to 90000 bytes, more than one JPEG segment can hold.
            const double gamma = 2.2 + 0.05 * c;
            for (size_t i = 0; i < table.size(); ++i)
                table[i] = cmsUInt16Number(65535.0 * std::pow(double(i) / double(table.size() - 1), gamma) + 0.5);
            curves[c] = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
        } else {
            curves[c] = cmsBuildGamma(nullptr, 2.2);
        }
    }
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    for (cmsToneCurve *curve : curves)
        cmsFreeToneCurve(curve);
    return SavedProfile(profile);
}

TBytes GreyProfile(double Gamma)
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, Gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SavedProfile(profile);
}

TBytes CmykProfile()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1); // a table alone fits lut16Type
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 4, 3);
    // Three grid points for each of four inks make 81 nodes, which the sampler below fills one by
    // one.
    cmsStage *table = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
    // Each ink takes away lightness and pushes a and b its own way.
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number In[], cmsUInt16Number Out[], void *) -> cmsInt32Number {
            const double c = In[0] / 65535.0, m = In[1] / 65535.0, y = In[2] / 65535.0, k = In[3] / 65535.0;
            // No ink gives L 100, a 0, b 0; full cyan, magenta and yellow without black give L 10,
            // a 20, b 20.
            cmsCIELab lab = {100 * (1 - k) * (1 - 0.3 * (c + m + y)), -40 * c + 60 * m, -30 * c + 70 * y - 20 * m};
            cmsFloat2LabEncoded(Out, &lab);
            return 1;
        },
        nullptr, 0);
    // The pipeline owns the stage from here, so freeing the pipeline frees the table too.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return SavedProfile(profile);
}

TTestImage ReferenceCmykSrgb(const TBytes &Profile, const TTestImage &Cmyk, bool Inverted)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The reversed format reads 255 as no ink, the plain one as full ink.
    cmsHTRANSFORM t = cmsCreateTransform(from, Inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_BGR_8,
                                         INTENT_PERCEPTUAL, 0);
    TTestImage out = MakeImage(Cmyk.Width, Cmyk.Height, 3);
    cmsDoTransform(t, Cmyk.Pixels.data(), out.Pixels.data(), Cmyk.Width * Cmyk.Height);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    return out;
}

std::vector<uint8_t> ReferenceRgb(const TBytes &Profile, const std::vector<uint8_t> &Rgb)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> out(Rgb.size());
    cmsDoTransform(t, Rgb.data(), out.data(), cmsUInt32Number(Rgb.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    return out;
}

// Swaps BGR to RGB for ReferenceRgb and back. The result starts as a copy, so a fourth channel
// stays unchanged. Palette indices are not looked up, so Image needs 3 or 4 channels.
TTestImage ReferenceSrgb(const TBytes &Profile, const TTestImage &Image)
{
    std::vector<uint8_t> rgb;
    const size_t pixels = size_t(Image.Width) * Image.Height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t *p = &Image.Pixels[i * size_t(Image.Channels)];
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
    const std::vector<uint8_t> out = ReferenceRgb(Profile, rgb);
    TTestImage result = Image;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t *p = &result.Pixels[i * size_t(Image.Channels)];
        p[0] = out[i * 3 + 2];
        p[1] = out[i * 3 + 1];
        p[2] = out[i * 3];
    }
    return result;
}

TBytes ExifBlock(bool Big, uint16_t Type, uint32_t Count, uint16_t Value)
{
    TBytes b;
    auto u16 = [&](uint16_t v) {
        if (Big)
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](uint32_t v) {
        if (Big) {
            u16(uint16_t(v >> 16));
            u16(uint16_t(v));
        } else {
            u16(uint16_t(v));
            u16(uint16_t(v >> 16));
        }
    };
    b.insert(b.end(), {uint8_t(Big ? 'M' : 'I'), uint8_t(Big ? 'M' : 'I')});
    u16(42);
    u32(8);
    u16(2);
    u16(0x010F); // Make, ASCII, pointing past the IFD
    u16(2);
    u32(6);
    // The text starts at 38: 8 bytes of header, 2 of entry count, two entries of 12 and 4 for the
    // next IFD offset.
    u32(38);
    u16(0x0112);
    u16(Type);
    u32(Count);
    // A two-byte value fills the first half of the four-byte field in either byte order, so the
    // padding follows it.
    u16(Value);
    u16(0);
    u32(0);
    b.insert(b.end(), {'L', 'u', 'm', 'o', 'r', 0});
    return b;
}

// W and H are the stored size. For 5 to 8 the axes trade places, so X runs below H and Y below W.
// With a stored 3x2 picture and O 6, shown (0,0) comes from stored (0,1) and shown (1,2) from
// (2,0).
void StoredPixel(int O, uint32_t W, uint32_t H, uint32_t X, uint32_t Y, uint32_t &Sx, uint32_t &Sy)
{
    switch (O) {
    case 2: Sx = W - 1 - X; Sy = Y; break;
    case 3: Sx = W - 1 - X; Sy = H - 1 - Y; break;
    case 4: Sx = X; Sy = H - 1 - Y; break;
    case 5: Sx = Y; Sy = X; break;
    case 6: Sx = Y; Sy = H - 1 - X; break;
    case 7: Sx = W - 1 - Y; Sy = H - 1 - X; break;
    case 8: Sx = W - 1 - Y; Sy = X; break;
    default: Sx = X; Sy = Y; break;
    }
}

TTestImage Oriented(const TTestImage &Stored, int O)
{
    const bool swapped = O >= 5 && O <= 8;
    // The copy brings channels, colours and a buffer of the right length, since swapping the sides
    // keeps the pixel count.
    TTestImage out = Stored;
    out.Width = swapped ? Stored.Height : Stored.Width;
    out.Height = swapped ? Stored.Width : Stored.Height;
    for (uint32_t y = 0; y < out.Height; ++y)
        for (uint32_t x = 0; x < out.Width; ++x) {
            uint32_t sx = 0, sy = 0;
            StoredPixel(O, Stored.Width, Stored.Height, x, y, sx, sy);
            std::copy_n(Stored.At(sx, sy), Stored.Channels, out.At(x, y));
        }
    return out;
}
