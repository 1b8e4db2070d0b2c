/*
 * Hooks TSPIBitmap in through TSPIs at start and withdraws it directly from TPicture at the end.
 */
#include "decode/SPIBmpUnit.h"

#include "decode/SPIBitmap.h"
#include "platform/graphics/Picture.h"
#include "plugin/SPIs.h"

void InitializeSPIBmpUnit()
{
    TSPIs::SetDefaultGraphicClass(TSPIBitmap::ClassInfo());
}

void FinalizeSPIBmpUnit()
{
    TPicture::UnregisterGraphicClass(TSPIBitmap::ClassInfo());
}
