/* The device-independent bitmap records, laid out as Windows lays them out.
 * Where <windows.h> came first, its own records serve. */
#ifndef LUMORA_SDK_DIB_H
#define LUMORA_SDK_DIB_H

#include <stdint.h>

#ifndef _WINGDI_
#pragma pack(push, 1)
typedef struct tagBITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
} BITMAPFILEHEADER;

typedef struct tagBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;
#pragma pack(pop)
#endif

#ifdef __cplusplus
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40 && sizeof(RGBQUAD) == 4,
              "the bitmap records are laid out as in a BMP file");
#else
_Static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40 && sizeof(RGBQUAD) == 4,
               "the bitmap records are laid out as in a BMP file");
#endif

#ifndef BI_RGB
#define BI_RGB 0u
#define BI_RLE8 1u
#define BI_RLE4 2u
#define BI_BITFIELDS 3u
#define BI_JPEG 4u
#define BI_PNG 5u
#endif

/* Bytes in one row of a DIB's pixels: rows are padded to whole 4-byte units.
   With a 32-bit width and a 16-bit depth the sum stays far inside 64 bits. */
static inline uint64_t DIBRowBytes(uint32_t Width, uint16_t BitCount)
{
    return ((uint64_t)Width * BitCount + 31) / 32 * 4;
}

#endif
