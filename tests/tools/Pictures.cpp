/*
 * Builds picture bytes in memory for tests and decodes PNG output back into pixels to compare.
 * Sample bytes and colours come from plain arithmetic, so a test can recompute any expected value.
 * BMP files and the EXIF chunk are assembled byte by byte, while PNG pixels go through libpng's
 * simplified API. PNG errors are reported as non-fatal GoogleTest failures, so the calling test
 * keeps running.
 */
#include "Pictures.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

std::string ScriptedData(const std::string &Keys)
{
    return "SCRIPTED " + Keys + "\n";
}

std::string MacBinary(const std::string &Data)
{
    std::string header(128, '\0');
    // Byte 1 receives the count 6 and bytes 2 to 7 the letters "pictur"; replacing seven bytes
    // with seven keeps the header at 128.
    header.replace(1, 7, "\x06picture", 7);
    return header + Data;
}

// Neighbouring bytes differ by 7 modulo 256: seed 5 gives 5, 12, 19, and index 36 wraps from 257
// to 1.
std::vector<uint8_t> ScriptedBits(size_t Size, int Seed)
{
    std::vector<uint8_t> bits(Size);
    for (size_t i = 0; i < Size; ++i)
        bits[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(Seed)) & 255);
    return bits;
}

// Index 100 gives blue 100, green 155 and red 44 (300 wrapped), so swapped channels show up.
void ScriptedColor(int Index, uint8_t &Red, uint8_t &Green, uint8_t &Blue)
{
    Blue = static_cast<uint8_t>(Index & 255);
    Green = static_cast<uint8_t>((255 - Index) & 255);
    Red = static_cast<uint8_t>((3 * Index) & 255);
}

namespace {

// Low byte first, as BMP requires: 0x1234 is stored as 34 12.
void Put16(std::string &S, uint16_t V)
{
    S += static_cast<char>(V & 255);
    S += static_cast<char>(V >> 8);
}

void Put32(std::string &S, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        S += static_cast<char>((V >> (8 * i)) & 255);
}

} // namespace

// Colors holds four-byte palette entries and Bits is copied unchanged, so the caller supplies row
// padding and row order.
std::string BmpFile(int32_t Width, int32_t Height, uint16_t BitCount, const std::vector<uint8_t> &Colors,
                    const std::vector<uint8_t> &Bits)
{
    // Pixels follow both headers and the palette: 256 colours take 1024 bytes, giving offset 1078.
    const uint32_t offBits = 14 + 40 + static_cast<uint32_t>(Colors.size());
    std::string s = "BM";
    Put32(s, offBits + static_cast<uint32_t>(Bits.size()));
    Put32(s, 0);
    Put32(s, offBits);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(Width));
    Put32(s, static_cast<uint32_t>(Height));
    Put16(s, 1);
    Put16(s, BitCount);
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(Bits.size()));
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(Colors.size() / 4));
    Put32(s, 0);
    s.append(Colors.begin(), Colors.end());
    s.append(Bits.begin(), Bits.end());
    return s;
}

TRgbImage ReadPng(const std::string &Bytes)
{
    TRgbImage result;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, Bytes.data(), Bytes.size())) {
        ADD_FAILURE() << "not a PNG file: " << image.message;
        return result;
    }
    // Read these flags before format is overwritten below, since that assignment selects the
    // output layout and loses the file's own.
    result.Indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    result.HasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    result.Width = image.width;
    result.Height = image.height;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        ADD_FAILURE() << "broken PNG file: " << image.message;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        result.Rgb.insert(result.Rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        result.Alpha.push_back(rgba[i + 3]);
    }
    // The header's own bit depth, for palette pictures of 1, 2, 4 and 8 bits.
    if (Bytes.size() > 24)
        result.BitDepth = static_cast<uint8_t>(Bytes[24]);
    return result;
}

// Pixels must hold Width * Height * 3 bytes, or 4 with Alpha, in rows without padding.
std::string PngFile(uint32_t Width, uint32_t Height, const std::vector<uint8_t> &Pixels, bool Alpha)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = Width;
    image.height = Height;
    image.format = Alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only computes the size needed; the second call writes the data.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, Pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << image.message;
        return {};
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, Pixels.data(), 0, nullptr))
        ADD_FAILURE() << image.message;
    bytes.resize(size);
    return bytes;
}

// Bitwise, reflected CRC-32 as PNG chunks use it.
static uint32_t Crc32(const std::string &Bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : Bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::string WithExifOrientation(const std::string &Png, int O)
{
    // A big-endian TIFF header and an IFD0 of one entry: the orientation.
    const std::string exif = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) +
                             char(O) + std::string("\0\0\0\0\0\0", 6);
    auto be32 = [](uint32_t V) {
        return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
    };
    // The checksum covers chunk type and data but not the length, hence the separate body.
    const std::string body = "eXIf" + exif;
    const std::string chunk = be32(uint32_t(exif.size())) + body + be32(Crc32(body));
    // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), so the chunk
    // lands at offset 33, ahead of the image data.
    const size_t afterHeader = 8 + 25;
    return Png.substr(0, afterHeader) + chunk + Png.substr(afterHeader);
}

// A file that can't be opened yields an empty string, just like an empty file.
std::string ReadFile(const std::string &Path)
{
    std::ifstream f(Path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string &Path, const std::string &Bytes)
{
    std::ofstream f(Path, std::ios::binary | std::ios::trunc);
    f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}
