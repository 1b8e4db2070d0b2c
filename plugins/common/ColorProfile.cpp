/*
 * Brings 8, 24 and 32 bit pictures, and rows of CMYK, to sRGB through lcms2. ConvertToSrgb treats
 * a whole finished DIB: it opens the embedded profile or builds one from the calibration, then
 * follows the RGB or the grey path by that profile's colour space. The two converter classes build
 * their transform once from an ICC profile and are then fed rows while a decoder is still running.
 * Wherever a profile or transform cannot be made, the pixels stay as they were.
 */
#include "ColorProfile.h"

#include <lcms2.h>

#include <cmath>
#include <memory>

#include "ParallelRows.h"

namespace {

// Rows per thread at the least: below that, starting threads costs more
// than it saves.
constexpr uint32_t MinRowsPerThread = 64;

struct TProfileCloser {
    void operator()(void *Profile) const { cmsCloseProfile(Profile); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;

struct TTransformDeleter {
    void operator()(void *Transform) const { cmsDeleteTransform(Transform); }
};
using TTransform = std::unique_ptr<void, TTransformDeleter>;

struct TCurveFreer {
    void operator()(cmsToneCurve *Curve) const { cmsFreeToneCurve(Curve); }
};

// sRGB's own primaries and D65 white, which a file without cHRM means.
constexpr TChromaticities Rec709 = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// Each coordinate may be off by 0.002, which absorbs rounding in a file: a white x of 0.3140 still
// passes for 0.3127, while 0.3457 does not.
bool Near(const TChromaticities &A, const TChromaticities &B)
{
    const double a[] = {A.WhiteX, A.WhiteY, A.RedX, A.RedY, A.GreenX, A.GreenY, A.BlueX, A.BlueY};
    const double b[] = {B.WhiteX, B.WhiteY, B.RedX, B.RedY, B.GreenX, B.GreenY, B.BlueX, B.BlueY};
    for (int i = 0; i < 8; ++i)
        if (std::fabs(a[i] - b[i]) > 0.002)
            return false;
    return true;
}

// libpng's own rule for a gamma worth correcting: five percent off.
bool NearSrgb(const TCalibration &Calibration)
{
    const bool primaries = !Calibration.Chromaticities || Near(*Calibration.Chromaticities, Rec709);
    // FileGamma is the encoding exponent, so 0.45455 gives 1.00001 and counts as sRGB, while 0.5
    // gives 1.1 and is converted.
    return primaries && std::fabs(Calibration.FileGamma * 2.2 - 1) < 0.05;
}

TProfile CalibrationProfile(const TCalibration &Calibration, bool Grey)
{
    // The profile's curve decodes, hence the reciprocal: a FileGamma of 0.45455 becomes an
    // exponent of 2.2.
    std::unique_ptr<cmsToneCurve, TCurveFreer> curve(cmsBuildGamma(nullptr, 1 / Calibration.FileGamma));
    if (!curve)
        return nullptr;
    const TChromaticities &c = Calibration.Chromaticities ? *Calibration.Chromaticities : Rec709;
    const cmsCIExyY white = {c.WhiteX, c.WhiteY, 1};
    if (Grey)
        return TProfile(cmsCreateGrayProfile(&white, curve.get()));
    const cmsCIExyYTRIPLE primaries = {{c.RedX, c.RedY, 1}, {c.GreenX, c.GreenY, 1}, {c.BlueX, c.BlueY, 1}};
    // One curve serves all three channels; lcms2 keeps its own copy in the profile, so this one
    // may be freed on return.
    cmsToneCurve *curves[3] = {curve.get(), curve.get(), curve.get()};
    return TProfile(cmsCreateRGBProfile(&white, &primaries, curves));
}

TTransform MakeTransform(void *From, cmsUInt32Number InFormat, cmsUInt32Number OutFormat, cmsUInt32Number Flags)
{
    // Needed only while the transform is being built, so closing it on return does no harm; the
    // same goes for From in the callers.
    TProfile srgb(cmsCreate_sRGBProfile());
    if (!srgb)
        return nullptr;
    return TTransform(cmsCreateTransform(From, InFormat, srgb.get(), OutFormat, INTENT_PERCEPTUAL, Flags));
}

// Pixels of 24 or 32 bits. Without its cache a transform may run on several
// threads at once.
TTransform MakeRgbTransform(void *From, int BitCount)
{
    const bool alpha = BitCount == 32;
    const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    return MakeTransform(From, format, format, cmsFLAGS_NOCACHE | (alpha ? cmsFLAGS_COPY_ALPHA : 0));
}

// Works in place. Stride is the distance in bytes between row starts, so padding after Width
// pixels is stepped over.
void ConvertRows(void *Transform, uint8_t *Rows, uint32_t Width, uint32_t Count, size_t Stride)
{
    const auto stride = static_cast<cmsUInt32Number>(Stride);
    cmsDoTransformLineStride(Transform, Rows, Rows, Width, Count, stride, stride, 0, 0);
}

void ConvertRgb(TDibBlocks &Dib, void *From)
{
    if (Dib.BitCount() == 8) {
        // Only the colour table is converted and the pixels keep their indexes. An RGBQUAD lies in
        // memory as blue, green, red and a reserved byte, which is why it passes for BGRA.
        TTransform t = MakeTransform(From, TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA);
        if (t)
            cmsDoTransform(t.get(), Dib.Colors(), Dib.Colors(), Dib.ColorCount());
        return;
    }
    TTransform t = MakeRgbTransform(From, Dib.BitCount());
    if (!t)
        return;
    // Rows are stored bottom-up; their order does not matter to a colour
    // transform, so each thread takes a run of stored rows in one call.
    ForRowRanges(Dib.Height(), MinRowsPerThread, [&](uint32_t First, uint32_t Last) {
        // Last is exclusive: rows 64 to 128 with a stride of 300 start at byte 19200 and make 64
        // rows. The cast keeps the product from being cut to 32 bits.
        ConvertRows(t.get(), Dib.Bits() + size_t(First) * Dib.Stride(), Dib.Width(), Last - First, Dib.Stride());
    });
}

// A grey picture needs 256 answers, looked up for every pixel.
void ConvertGrey(TDibBlocks &Dib, void *From)
{
    // The cache may stay on here, since the transform runs once on this thread and the row threads
    // only read the finished table.
    TTransform t = MakeTransform(From, TYPE_GRAY_8, TYPE_BGR_8, 0);
    if (!t)
        return;
    uint8_t levels[256];
    uint8_t bgr[256][3];
    for (int i = 0; i < 256; ++i)
        levels[i] = static_cast<uint8_t>(i);
    cmsDoTransform(t.get(), levels, bgr, 256);
    if (Dib.BitCount() == 8) {
        RGBQUAD *colors = Dib.Colors();
        for (uint32_t i = 0; i < Dib.ColorCount(); ++i) {
            // Only grey entries are levels of a grey profile.
            if (colors[i].rgbRed != colors[i].rgbGreen || colors[i].rgbGreen != colors[i].rgbBlue)
                continue;
            const uint8_t *out = bgr[colors[i].rgbGreen];
            colors[i] = RGBQUAD{out[0], out[1], out[2], colors[i].rgbReserved};
        }
        return;
    }
    const size_t step = size_t(Dib.BitCount() / 8);
    ForRowRanges(Dib.Height(), MinRowsPerThread, [&](uint32_t First, uint32_t Last) {
        for (uint32_t y = First; y < Last; ++y) {
            uint8_t *p = Dib.Row(y);
            for (uint32_t x = 0; x < Dib.Width(); ++x, p += step) {
                // In a grey pixel the three channels are equal, so green alone gives the level. A
                // fourth byte, when step is 4, is left untouched.
                const uint8_t *out = bgr[p[1]];
                p[0] = out[0];
                p[1] = out[1];
                p[2] = out[2];
            }
        }
    });
}

} // namespace

// No transform is made for an empty or unreadable profile, one that is not RGB, or another bit
// count. Convert does not check for this, so it must only be called once a transform exists.
TRgbToSrgb::TRgbToSrgb(const std::vector<uint8_t> &Icc, int BitCount)
{
    if (Icc.empty() || (BitCount != 24 && BitCount != 32))
        return;
    TProfile from(cmsOpenProfileFromMem(Icc.data(), static_cast<cmsUInt32Number>(Icc.size())));
    if (from && cmsGetColorSpace(from.get()) == cmsSigRgbData)
        transform_ = MakeRgbTransform(from.get(), BitCount).release();
}

TRgbToSrgb::~TRgbToSrgb()
{
    if (transform_ != nullptr)
        cmsDeleteTransform(transform_);
}

// Rows is the lowest address of the run, whichever way up the picture lies. Several threads may
// call this at once on separate rows, because the transform was made without a cache.
void TRgbToSrgb::Convert(uint8_t *Rows, uint32_t Width, uint32_t Count, size_t Stride) const
{
    ConvertRows(transform_, Rows, Width, Count, Stride);
}

// Inverted picks the layout in which 255 means no ink instead of full ink. Unlike the RGB
// transform, this one keeps its cache, so it is not prepared for sharing between threads.
TCmykToSrgb::TCmykToSrgb(const std::vector<uint8_t> &Icc, bool Inverted)
{
    if (Icc.empty())
        return;
    TProfile from(cmsOpenProfileFromMem(Icc.data(), static_cast<cmsUInt32Number>(Icc.size())));
    if (from && cmsGetColorSpace(from.get()) == cmsSigCmykData)
        transform_ = MakeTransform(from.get(), Inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGR_8, 0).release();
}

TCmykToSrgb::~TCmykToSrgb()
{
    if (transform_ != nullptr)
        cmsDeleteTransform(transform_);
}

// Reads four bytes and writes three for each pixel: a Width of 100 takes 400 bytes and fills 300.
void TCmykToSrgb::Convert(const uint8_t *Cmyk, uint8_t *Bgr, uint32_t Width) const
{
    cmsDoTransform(transform_, Cmyk, Bgr, Width);
}

void ConvertToSrgb(TDibBlocks &Dib)
{
    const std::vector<uint8_t> &icc = Dib.ColorProfile();
    // An embedded profile outranks the calibration, which is consulted only when there is none.
    // Past this line, an empty icc implies that a calibration is present.
    if (icc.empty() && (!Dib.Calibration() || NearSrgb(*Dib.Calibration())))
        return;
    // True only when entry i is the grey i for all 256 entries; a calibration then yields a grey
    // profile, and so the ConvertGrey path.
    const bool greyTable = Dib.BitCount() == 8 && Dib.ColorCount() == 256 && [&] {
        for (uint32_t i = 0; i < 256; ++i)
            if (Dib.Colors()[i].rgbRed != i || Dib.Colors()[i].rgbGreen != i || Dib.Colors()[i].rgbBlue != i)
                return false;
        return true;
    }();
    // A profile that is present but cannot be opened does not fall back to the calibration.
    TProfile from = !icc.empty() ? TProfile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())))
                                 : CalibrationProfile(*Dib.Calibration(), greyTable);
    if (!from)
        return;
    switch (cmsGetColorSpace(from.get())) {
    case cmsSigRgbData:
        ConvertRgb(Dib, from.get());
        break;
    case cmsSigGrayData:
        ConvertGrey(Dib, from.get());
        break;
    default:
        break;
    }
}
