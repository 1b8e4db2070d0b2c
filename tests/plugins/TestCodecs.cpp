#include "tests/plugins/TestCodecs.h"

#include <stdexcept>

std::vector<RGBQUAD> GreyColors()
{
    std::vector<RGBQUAD> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return colors;
}

TBytes WriteJpeg(const TTestImage &Image, const TJpegOptions &Options)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = Image.Width;
    cinfo.image_height = Image.Height;
    cinfo.input_components = Image.Channels;
    cinfo.in_color_space = Image.Channels == 1 ? JCS_GRAYSCALE : Image.Channels == 3 ? JCS_EXT_BGR : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, Options.Space);
    jpeg_set_quality(&cinfo, Options.Quality, TRUE);
    if (Options.Progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.density_unit = static_cast<UINT8>(Options.DensityUnit);
    cinfo.X_density = static_cast<UINT16>(Options.XDensity);
    cinfo.Y_density = static_cast<UINT16>(Options.YDensity);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(Image.At(0, cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    TBytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

TTestImage ReadJpeg(const TBytes &Data, J_COLOR_SPACE Out)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, Data.data(), Data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = Out;
    jpeg_start_decompress(&cinfo);
    TTestImage image = MakeImage(cinfo.output_width, cinfo.output_height, cinfo.output_components);
    if (Out == JCS_GRAYSCALE)
        image.Colors = GreyColors();
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.At(0, cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}
