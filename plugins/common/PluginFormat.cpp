/*
 * Runs the two picture calls of a plug-in from argument check to result code. Both open the input
 * and match the signature before the format's own function sees the data. The info call reads the
 * head and reports size and density as the finished picture will have them; the picture call
 * decodes, converts colour, orients and hands the blocks over. A damaged decode is remembered by
 * its input data, so that a later info call on the same data can say so.
 */
#include "PluginFormat.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ColorProfile.h"
#include "DamageMemo.h"
#include "Orientation.h"
#include "PluginInput.h"

// A text block for the host to free, or none when memory is short: the
// text is only a remark.
static HLOCAL MakeText(const char *Text)
{
    const size_t size = std::strlen(Text) + 1;
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size);
    if (block == nullptr)
        return nullptr;
    void *at = LocalLock(block);
    if (at == nullptr) {
        LocalFree(block);
        return nullptr;
    }
    std::memcpy(at, Text, size);
    LocalUnlock(block);
    return block;
}

static bool DataMatches(const TPluginFormat &Format, const TPluginInput &Input)
{
    // The size comes first, because Matches reads SignatureSize bytes; input shorter than that
    // counts as an unknown format.
    return Input.Size() >= Format.Face.SignatureSize && Format.Face.Matches(Input.Data());
}

int32_t PluginGetPictureInfo(const TPluginFormat &Format, const char *Buf, intptr_t Len, uint32_t Flag,
                             PictureInfo *Info)
{
    if (Info == nullptr)
        return SPI_INTERNAL_ERROR;
    try {
        TPluginInput input;
        if (const int32_t opened = input.Open(Buf, Len, Flag); opened != SPI_SUCCESS)
            return opened;
        if (!DataMatches(Format, input))
            return SPI_UNKNOWN_FORMAT;
        TPictureHead head;
        if (const int32_t read = Format.ReadHead(input.Data(), input.Size(), head); read != SPI_SUCCESS)
            return read;
        if (const int32_t check = CheckDibSize(head.Width, head.Height, head.BitCount); check != SPI_SUCCESS)
            return check;
        // Must follow the same test as PluginGetPicture, or the sides told here would differ from
        // the picture's: a 400 x 300 head with orientation 6 is told as 300 x 400.
        const bool turned = SwapsSides(head.Orientation) && OrientationWanted();
        Info->left = 0;
        Info->top = 0;
        Info->width = static_cast<int32_t>(turned ? head.Height : head.Width);
        Info->height = static_cast<int32_t>(turned ? head.Width : head.Height);
        Info->x_density = turned ? head.YDpi : head.XDpi;
        Info->y_density = turned ? head.XDpi : head.YDpi;
        Info->colorDepth = static_cast<int16_t>(head.BitCount);
        Info->hInfo = nullptr;
        if (WasDecodedDamaged(input.Data(), input.Size()))
            Info->hInfo = MakeText(DamagedText);
        return SPI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return SPI_NO_MEMORY;
    } catch (...) {
        return SPI_INTERNAL_ERROR;
    }
}

int32_t PluginGetPicture(const TPluginFormat &Format, const char *Buf, intptr_t Len, uint32_t Flag,
                         HLOCAL *InfoHandle, HLOCAL *BitsHandle, SPI_PROGRESS Callback, intptr_t UserData)
{
    if (InfoHandle == nullptr || BitsHandle == nullptr)
        return SPI_INTERNAL_ERROR;
    try {
        TPluginInput input;
        if (const int32_t opened = input.Open(Buf, Len, Flag); opened != SPI_SUCCESS)
            return opened;
        if (!DataMatches(Format, input))
            return SPI_UNKNOWN_FORMAT;
        TDibBlocks dib;
        TProgress progress(Callback, UserData);
        if (const int32_t decoded = Format.Decode(input.Data(), input.Size(), dib, progress);
            decoded != SPI_SUCCESS)
            return decoded;
        // Colour first: a profile speaks of the pixels as stored.
        ConvertToSrgb(dib);
        if (OrientationWanted())
            if (const int32_t oriented = Orient(dib, dib.Orientation()); oriented != SPI_SUCCESS)
                return oriented;
        if (dib.Damaged())
            RememberDamaged(input.Data(), input.Size());
        // Finish comes before HandOver, so an abort here leaves both of the host's handles
        // untouched.
        if (!progress.Finish())
            return SPI_ABORTED;
        dib.HandOver(InfoHandle, BitsHandle);
        return SPI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return SPI_NO_MEMORY;
    } catch (...) {
        return SPI_INTERNAL_ERROR;
    }
}

int32_t DpiToPelsPerMeter(uint32_t Dpi)
{
    // Scales by 10000/254, with half the divisor added to round: 72 dpi gives 720127 / 254 = 2835.
    // In 32 bits the product would overflow from 429497 dpi.
    return static_cast<int32_t>((uint64_t(Dpi) * 10000 + 127) / 254);
}

uint16_t ToDpi(double PerUnit, double UnitsPerInch)
{
    const double dpi = PerUnit * UnitsPerInch;
    // Written as a negation so that NaN fails it too; 0 stands for an unknown density.
    if (!(dpi > 0) || !std::isfinite(dpi))
        return 0;
    return dpi >= 65535 ? 65535 : static_cast<uint16_t>(std::lround(dpi));
}
