// The codec alone, the reference the load-path figures are held against: a
// JPEG in memory decoded by libjpeg-turbo to BGR rows aligned as a DIB's,
// bottom row first, into a block that is not cleared first.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <dib.h>
#include <jpeglib.h>

inline void DecodeJpegToDibRows(const std::vector<unsigned char> &Data)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, Data.data(), static_cast<unsigned long>(Data.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const size_t stride = DIBRowBytes(d.output_width, 24);
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[stride * d.output_height]);
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[1] = {pixels.get() + stride * (d.output_height - 1 - d.output_scanline)};
        jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.get());
}
