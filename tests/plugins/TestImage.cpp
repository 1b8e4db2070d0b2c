/*
 * Builds small pictures and compares them exactly. MakeImage sizes the zeroed pixel buffer that
 * MakePattern fills with values and Expand with palette colours. Equality covers shape, colour
 * table and pixels, and FirstDifference checks them in that order to put a mismatch into words.
 */
#include "tests/plugins/TestImage.h"

#include <sstream>
#include <string>

TTestImage MakeImage(uint32_t Width, uint32_t Height, int Channels)
{
    TTestImage image;
    image.Width = Width;
    image.Height = Height;
    image.Channels = Channels;
    image.Pixels.assign(size_t(Width) * Height * Channels, 0);
    return image;
}

TTestImage MakePattern(uint32_t Width, uint32_t Height, int Channels)
{
    TTestImage image = MakeImage(Width, Height, Channels);
    // The cast keeps the low eight bits, so large sums wrap. Channel 0 holds 6 at (1,0) and 12 at
    // (0,1); channel 1 starts at 70.
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < Channels; ++c)
                image.At(x, y)[c] = static_cast<uint8_t>(x * (5 + c * 3) + y * (11 - c * 2) + c * 70 + (x ^ y) % 7);
    return image;
}

TTestImage Expand(const TTestImage &Image, int Channels)
{
    // Pictures without a palette come back as they are, whatever Channels asks for.
    if (Image.Channels != 1)
        return Image;
    TTestImage out = MakeImage(Image.Width, Image.Height, Channels);
    for (uint32_t y = 0; y < Image.Height; ++y)
        for (uint32_t x = 0; x < Image.Width; ++x) {
            const uint8_t index = Image.At(x, y)[0];
            // An index past the table becomes black. rgbReserved is dropped: a 4-channel result is
            // opaque throughout.
            const RGBQUAD c = index < Image.Colors.size() ? Image.Colors[index] : RGBQUAD{};
            uint8_t *p = out.At(x, y);
            p[0] = c.rgbBlue;
            p[1] = c.rgbGreen;
            p[2] = c.rgbRed;
            if (Channels == 4)
                p[3] = 255;
        }
    return out;
}

// The reserved byte counts too; comparing two Colors tables relies on this operator.
bool operator==(const RGBQUAD &A, const RGBQUAD &B)
{
    return A.rgbBlue == B.rgbBlue && A.rgbGreen == B.rgbGreen && A.rgbRed == B.rgbRed &&
           A.rgbReserved == B.rgbReserved;
}

bool operator==(const TTestImage &A, const TTestImage &B)
{
    return A.Width == B.Width && A.Height == B.Height && A.Channels == B.Channels && A.Colors == B.Colors &&
           A.Pixels == B.Pixels;
}

std::string FirstDifference(const TTestImage &A, const TTestImage &B)
{
    std::ostringstream out;
    // The shape has to match first, because the loop below indexes B with A's coordinates.
    if (A.Width != B.Width || A.Height != B.Height || A.Channels != B.Channels) {
        out << A.Width << "x" << A.Height << "x" << A.Channels << " against " << B.Width << "x" << B.Height << "x"
            << B.Channels;
        return out.str();
    }
    if (A.Colors != B.Colors)
        return "colour tables differ";
    for (uint32_t y = 0; y < A.Height; ++y)
        for (uint32_t x = 0; x < A.Width; ++x)
            for (int c = 0; c < A.Channels; ++c)
                if (A.At(x, y)[c] != B.At(x, y)[c]) {
                    // Without int() the stream would print the bytes as characters.
                    out << "pixel (" << x << "," << y << ") channel " << c << ": " << int(A.At(x, y)[c])
                        << " against " << int(B.At(x, y)[c]);
                    return out.str();
                }
    return "equal";
}

std::ostream &operator<<(std::ostream &Out, const TTestImage &Image)
{
    return Out << Image.Width << "x" << Image.Height << "x" << Image.Channels;
}
