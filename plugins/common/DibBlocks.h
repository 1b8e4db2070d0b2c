// The two local-memory blocks GetPicture hands back: BITMAPINFO (header and
// colour table) and bottom-up pixel rows padded to four bytes. Both are freed
// on every path unless handed over.
#pragma once

#include <spi.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Pictures beyond these are refused with SPI_NO_MEMORY before any pixel
// memory is taken.
inline constexpr uint32_t MaxDibSide = 65535;
inline constexpr uint64_t MaxDibBits = uint64_t(1) << 30;

// SPI_SUCCESS when a DIB of this size may be made; SPI_BROKEN_DATA for an
// empty picture, SPI_NO_MEMORY beyond the bounds.
int32_t CheckDibSize(uint64_t Width, uint64_t Height, int BitCount);
// Bytes in one padded row; the size must have passed CheckDibSize.
size_t DibStride(uint32_t Width, int BitCount);

// Zeroed rows cost nothing for large blocks (fresh pages are zero already),
// so a plug-in that leaves most of the picture blank asks for them.
enum class TDibRows { Undefined, Zeroed };

// CIE xy of the white point and the three primaries, as PNG's cHRM gives them.
struct TChromaticities {
    double WhiteX, WhiteY, RedX, RedY, GreenX, GreenY, BlueX, BlueY;
};
struct TCalibration {
    double FileGamma = 0;
    std::optional<TChromaticities> Chromaticities;
};

class TDibBlocks {
public:
    TDibBlocks() = default;
    TDibBlocks(const TDibBlocks &) = delete;
    TDibBlocks &operator=(const TDibBlocks &) = delete;
    ~TDibBlocks();

    // BitCount 8 (with ColorCount table entries), 24 or 32. Undefined rows
    // must have every pixel written and ClearPadding run.
    int32_t Allocate(uint32_t Width, uint32_t Height, int BitCount, uint32_t ColorCount,
                     TDibRows Rows = TDibRows::Undefined);
    void SetDensity(int32_t XPelsPerMeter, int32_t YPelsPerMeter);

    RGBQUAD *Colors() { return colors_; }
    uint32_t ColorCount() const { return colorCount_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    int BitCount() const { return bitCount_; }
    const BITMAPINFOHEADER &Header() const { return *header_; }
    size_t Stride() const { return stride_; }
    uint8_t *Bits() { return bits_; }
    // Row Y counted from the top of the picture.
    uint8_t *Row(uint32_t Y) { return bits_ + (height_ - 1 - Y) * stride_; }
    // Zeroes the bytes past each row's pixels.
    void ClearPadding();

    void HandOver(HLOCAL *InfoHandle, HLOCAL *BitsHandle);
    // Exchanges the blocks and everything recorded about them.
    void Swap(TDibBlocks &Other) noexcept;

    // What the file says about showing its picture. Decode only records it;
    // the shared GetPicture applies it afterwards, colour first.
    void SetOrientation(int ExifOrientation) { orientation_ = ExifOrientation; }
    int Orientation() const { return orientation_; }
    void SetColorProfile(const uint8_t *Icc, size_t Size) { profile_.assign(Icc, Icc + Size); }
    const std::vector<uint8_t> &ColorProfile() const { return profile_; }
    // For a file without a profile: its gamma (PNG's gAMA, the exponent
    // that encoded the samples, 1/2.2 for most) and, when it says them, its
    // chromaticities; a picture that is sRGB in all but name is left alone.
    void SetCalibration(double FileGamma, const TChromaticities *Chromaticities);
    const std::optional<TCalibration> &Calibration() const { return calibration_; }
    // Part of the picture could not be decoded and was filled in.
    void SetDamaged() { damaged_ = true; }
    bool Damaged() const { return damaged_; }
    // Fills one row, or every row from FirstMissing to the bottom and marks
    // the picture damaged: mid-grey when opaque (the palette's entry nearest
    // to it for 8 bits), transparent when it has alpha.
    void FillMissingRow(uint32_t Y);
    void MarkDamagedFrom(uint32_t FirstMissing);

private:
    HLOCAL info_ = nullptr;
    HLOCAL bitsHandle_ = nullptr;
    BITMAPINFOHEADER *header_ = nullptr;
    RGBQUAD *colors_ = nullptr;
    uint8_t *bits_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int bitCount_ = 0;
    size_t stride_ = 0;
    uint32_t colorCount_ = 0;
    int orientation_ = 1;
    std::vector<uint8_t> profile_;
    std::optional<TCalibration> calibration_;
    bool damaged_ = false;
};

// A colour table of 256 greys, black first.
void FillGreyColors(RGBQUAD *Colors);
// Count RGB (Channels 3) or RGBA (4) pixels in the DIB's order, BGR or BGRA,
// into To, which does not overlap From.
void CopyRgbAsBgr(const uint8_t *From, uint8_t *To, size_t Count, uint32_t Channels);
