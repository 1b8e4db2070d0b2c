/*
 * Allocates, fills and gives away the two memory blocks of a DIB. Allocate checks the size, takes
 * both blocks and keeps them locked, so the header, colour and bit pointers hold until HandOver
 * passes the handles on or the destructor frees them. The members that touch the header or the
 * pixels do not test for null, so they need an Allocate that succeeded first. Rows are stored
 * bottom-up: row 0 of the picture is the last one in the bits.
 */
#include "DibBlocks.h"

#include <cmath>
#include <cstring>
#include <utility>

int32_t CheckDibSize(uint64_t Width, uint64_t Height, int BitCount)
{
    if (Width == 0 || Height == 0)
        return SPI_BROKEN_DATA;
    // Bounding both sides first keeps the narrowing casts and the product below exact.
    if (Width > MaxDibSide || Height > MaxDibSide)
        return SPI_NO_MEMORY;
    // Both sides are at most 16 bits, so nothing here can overflow 64 bits.
    if (DIBRowBytes(uint32_t(Width), uint16_t(BitCount)) * Height > MaxDibBits)
        return SPI_NO_MEMORY;
    return SPI_SUCCESS;
}

size_t DibStride(uint32_t Width, int BitCount)
{
    // A row of five 24-bit pixels has 15 bytes and takes 16 with its padding.
    return size_t(DIBRowBytes(Width, uint16_t(BitCount)));
}

TDibBlocks::~TDibBlocks()
{
    if (info_ != nullptr) {
        LocalUnlock(info_);
        LocalFree(info_);
    }
    if (bitsHandle_ != nullptr) {
        LocalUnlock(bitsHandle_);
        LocalFree(bitsHandle_);
    }
}

int32_t TDibBlocks::Allocate(uint32_t Width, uint32_t Height, int BitCount, uint32_t ColorCount, TDibRows Rows)
{
    if (const int32_t check = CheckDibSize(Width, Height, BitCount); check != SPI_SUCCESS)
        return check;
    // A second Allocate on the same object is refused, as new handles would overwrite, and so
    // leak, the blocks it holds. Only 8-bit pictures may have a table.
    if (info_ != nullptr || ColorCount > 256 || (BitCount != 8 && ColorCount != 0))
        return SPI_INTERNAL_ERROR;
    const size_t stride = DibStride(Width, BitCount);
    const size_t bitsSize = stride * Height;
    const size_t infoSize = sizeof(BITMAPINFOHEADER) + ColorCount * sizeof(RGBQUAD);

    info_ = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, infoSize);
    // From here on a failure simply returns: what was taken is already in a member, and the
    // destructor releases it.
    if (info_ == nullptr)
        return SPI_NO_MEMORY;
    header_ = static_cast<BITMAPINFOHEADER *>(LocalLock(info_));
    bitsHandle_ = LocalAlloc(Rows == TDibRows::Zeroed ? LMEM_MOVEABLE | LMEM_ZEROINIT : LMEM_MOVEABLE, bitsSize);
    if (header_ == nullptr || bitsHandle_ == nullptr)
        return SPI_NO_MEMORY;
    bits_ = static_cast<uint8_t *>(LocalLock(bitsHandle_));
    if (bits_ == nullptr)
        return SPI_MEMORY_ERROR;

    header_->biSize = sizeof(BITMAPINFOHEADER);
    header_->biWidth = static_cast<int32_t>(Width);
    header_->biHeight = static_cast<int32_t>(Height);
    header_->biPlanes = 1;
    header_->biBitCount = static_cast<uint16_t>(BitCount);
    header_->biCompression = BI_RGB;
    header_->biSizeImage = static_cast<uint32_t>(bitsSize);
    header_->biClrUsed = ColorCount;
    // The table lies directly behind the header in the same block, in the room that infoSize added
    // for it.
    colors_ = ColorCount ? reinterpret_cast<RGBQUAD *>(header_ + 1) : nullptr;
    width_ = Width;
    height_ = Height;
    bitCount_ = BitCount;
    stride_ = stride;
    colorCount_ = ColorCount;
    return SPI_SUCCESS;
}

void TDibBlocks::SetDensity(int32_t XPelsPerMeter, int32_t YPelsPerMeter)
{
    header_->biXPelsPerMeter = XPelsPerMeter;
    header_->biYPelsPerMeter = YPelsPerMeter;
}

void TDibBlocks::ClearPadding()
{
    // For five 24-bit pixels used is 15 and the stride 16, so one byte of each row is cleared; for
    // four pixels both are 12 and nothing is written.
    const size_t used = (size_t(width_) * size_t(bitCount_) + 7) / 8;
    if (used == stride_)
        return;
    for (uint32_t y = 0; y < height_; ++y)
        std::memset(bits_ + y * stride_ + used, 0, stride_ - used);
}

void TDibBlocks::HandOver(HLOCAL *InfoHandle, HLOCAL *BitsHandle)
{
    LocalUnlock(info_);
    LocalUnlock(bitsHandle_);
    *InfoHandle = info_;
    *BitsHandle = bitsHandle_;
    // The caller owns the blocks now; a handle left here would be freed a second time by the
    // destructor. The width, height and stride stay set, but Row and Header have nothing to point
    // at any more.
    info_ = nullptr;
    bitsHandle_ = nullptr;
    header_ = nullptr;
    colors_ = nullptr;
    bits_ = nullptr;
}

void TDibBlocks::Swap(TDibBlocks &Other) noexcept
{
    // No pixels are copied: each object ends up owning, and later freeing, the other's former
    // blocks. A member added to the class has to be added here too, or it would stay behind with
    // the wrong picture.
    std::swap(info_, Other.info_);
    std::swap(bitsHandle_, Other.bitsHandle_);
    std::swap(header_, Other.header_);
    std::swap(colors_, Other.colors_);
    std::swap(bits_, Other.bits_);
    std::swap(width_, Other.width_);
    std::swap(height_, Other.height_);
    std::swap(bitCount_, Other.bitCount_);
    std::swap(stride_, Other.stride_);
    std::swap(colorCount_, Other.colorCount_);
    std::swap(orientation_, Other.orientation_);
    std::swap(profile_, Other.profile_);
    std::swap(calibration_, Other.calibration_);
    std::swap(damaged_, Other.damaged_);
}

void TDibBlocks::SetCalibration(double FileGamma, const TChromaticities *Chromaticities)
{
    // The range is tested in the negative because a NaN fails both comparisons and is thereby
    // refused. A refused gamma leaves an earlier calibration in place.
    if (!(FileGamma > 0.01 && FileGamma < 100) || !std::isfinite(FileGamma))
        return;
    TCalibration calibration;
    calibration.FileGamma = FileGamma;
    if (Chromaticities != nullptr)
        calibration.Chromaticities = *Chromaticities;
    calibration_ = calibration;
}

void TDibBlocks::FillMissingRow(uint32_t Y)
{
    uint8_t *row = Row(Y);
    if (bitCount_ == 32) {
        std::memset(row, 0, stride_);
        return;
    }
    if (bitCount_ == 24) {
        std::memset(row, 0x80, size_t(width_) * 3);
        std::memset(row + size_t(width_) * 3, 0, stride_ - size_t(width_) * 3);
        return;
    }
    uint32_t grey = 0;
    // Larger than any distance that can occur (at most 3 * 128 * 128), so the first entry is
    // always taken; later ones replace it only when strictly nearer. In a table of 256 greys this
    // finds entry 128, at distance 0.
    int nearest = 3 * 256 * 256;
    for (uint32_t i = 0; i < colorCount_; ++i) {
        const int b = colors_[i].rgbBlue - 128;
        const int g = colors_[i].rgbGreen - 128;
        const int r = colors_[i].rgbRed - 128;
        if (const int distance = b * b + g * g + r * r; distance < nearest) {
            nearest = distance;
            grey = i;
        }
    }
    std::memset(row, int(grey), width_);
    std::memset(row + width_, 0, stride_ - width_);
}

void TDibBlocks::MarkDamagedFrom(uint32_t FirstMissing)
{
    // When FirstMissing is the height or more no row is filled, yet the picture still counts as
    // damaged.
    for (uint32_t y = FirstMissing; y < height_; ++y)
        FillMissingRow(y);
    damaged_ = true;
}

void FillGreyColors(RGBQUAD *Colors)
{
    for (int i = 0; i < 256; ++i)
        Colors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
}

void CopyRgbAsBgr(const uint8_t *From, uint8_t *To, size_t Count, uint32_t Channels)
{
    for (size_t i = 0; i < Count; ++i, From += Channels, To += Channels) {
        To[0] = From[2];
        To[1] = From[1];
        To[2] = From[0];
        if (Channels == 4)
            To[3] = From[3];
    }
}
