/*
 * Builds the files the plug-in tests decode, and reads some back as a reference, using the format
 * libraries themselves. The Make functions fill pictures with a repeatable arithmetic pattern, and
 * the Write functions encode a picture into a byte vector, in memory for JPEG, PNG, GIF and WebP
 * and through a short-lived file for TIFF. ReadJpeg, ReadWebP and ReadTiffRgba decode with the
 * library to give pixels for comparison. Rows run top-down with samples interleaved, so the
 * packing code for PNG and TIFF works out bit positions itself.
 */
#include "tests/plugins/TestCodecs.h"

#include <cstring>
#include <algorithm>
#include <stdexcept>
#include <string>

#include <unistd.h>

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
    // The standard handler prints a message and ends the process on a fatal error, so no return
    // codes are checked below. It has to be in place before jpeg_create_compress, which can
    // already report errors.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer with malloc and may replace it as it grows; buffer and size
    // are final only after jpeg_finish_compress, and free is left to this function.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = Image.Width;
    cinfo.image_height = Image.Height;
    cinfo.input_components = Image.Channels;
    // Three channels are read blue first, the order of the DIB, through libjpeg-turbo's
    // JCS_EXT_BGR, so no swapped copy of the rows is needed.
    cinfo.in_color_space = Image.Channels == 1 ? JCS_GRAYSCALE : Image.Channels == 3 ? JCS_EXT_BGR : JCS_CMYK;
    // The order matters: the defaults depend on in_color_space and overwrite earlier settings, and
    // jpeg_set_colorspace resets the sampling factors, so FullChroma has to come after both.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, Options.Space);
    jpeg_set_quality(&cinfo, Options.Quality, TRUE);
    if (Options.FullChroma)
        for (int i = 0; i < cinfo.num_components; ++i)
            cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (Options.Progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = Options.Arithmetic;
    cinfo.density_unit = static_cast<UINT8>(Options.DensityUnit);
    cinfo.X_density = static_cast<UINT16>(Options.XDensity);
    cinfo.Y_density = static_cast<UINT16>(Options.YDensity);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers must follow jpeg_start_compress and precede the first scanline.
    if (!Options.App1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, Options.App1.data(), unsigned(Options.App1.size()));
    if (!Options.Icc.empty())
        jpeg_write_icc_profile(&cinfo, Options.Icc.data(), unsigned(Options.Icc.size()));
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
    // A truncated file's warnings are expected; the library goes on in grey.
    error.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, Data.data(), Data.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks a default output space, so the wanted one is set after it, and before
    // jpeg_start_decompress fixes the output size and component count.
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

int PngChannels(int ColorType)
{
    switch (ColorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGBA:
        return 4;
    default:
        return 1;
    }
}

TPngPicture MakePngPicture(uint32_t Width, uint32_t Height, int ColorType, int BitDepth, int PaletteSize)
{
    TPngPicture p;
    p.Width = Width;
    p.Height = Height;
    p.ColorType = ColorType;
    p.BitDepth = BitDepth;
    const int channels = PngChannels(ColorType);
    // Samples stay below the limit, so palette pictures hold valid indices; their PaletteSize must
    // not be 0, as the limit is a divisor.
    const uint32_t limit = ColorType == PNG_COLOR_TYPE_PALETTE ? uint32_t(PaletteSize) : 1u << BitDepth;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Repeatable and different per channel. Pixel (1, 0), channel 1 at 8 bits: 2311 +
                // 4099 + 31 = 6441, and 6441 % 256 = 41.
                const uint32_t v = x * 2311u + y * 977u + uint32_t(c) * 4099u + (x ^ y) * 31u;
                p.Samples.push_back(uint16_t(v % limit));
            }
    // RGBQUAD lists blue, green, red. Values wrap in a byte, so blue of entry 7 is 7 * 37 + 5 =
    // 264, stored as 8. The last member starts as 255, opaque if it is later written as alpha.
    for (int i = 0; i < PaletteSize; ++i)
        p.Palette.push_back(RGBQUAD{uint8_t(i * 37 + 5), uint8_t(255 - i * 11), uint8_t(i * 3 + 100), 255});
    return p;
}

TBytes WritePng(const TPngPicture &Picture)
{
    // No error handlers are given, so a libpng error ends the process instead of returning here.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TBytes out;
    png_set_write_fn(
        png, &out,
        [](png_structp Png, png_bytep Data, size_t Bytes) {
            auto *bytes = static_cast<TBytes *>(png_get_io_ptr(Png));
            bytes->insert(bytes->end(), Data, Data + Bytes);
        },
        nullptr);
    png_set_IHDR(png, info, Picture.Width, Picture.Height, Picture.BitDepth, Picture.ColorType,
                 Picture.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!Picture.Palette.empty()) {
        std::vector<png_color> palette;
        std::vector<png_byte> alpha;
        for (const RGBQUAD &c : Picture.Palette) {
            palette.push_back(png_color{c.rgbRed, c.rgbGreen, c.rgbBlue});
            alpha.push_back(c.rgbReserved);
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (Picture.PaletteAlpha)
            png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    }
    if (Picture.TransparentKey) {
        // Key[0] serves both as grey and as red, since the colour type decides which of the fields
        // libpng writes.
        png_color_16 key{};
        key.gray = Picture.Key[0];
        key.red = Picture.Key[0];
        key.green = Picture.Key[1];
        key.blue = Picture.Key[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // The optional chunks are set before png_write_info, which writes them ahead of the pixels; a
    // negative unit, an empty vector or a zero gamma leaves the chunk out.
    if (Picture.PhysUnit >= 0)
        png_set_pHYs(png, info, Picture.PhysX, Picture.PhysY, Picture.PhysUnit);
    if (!Picture.Icc.empty())
        png_set_iCCP(png, info, "test", 0, Picture.Icc.data(), png_uint_32(Picture.Icc.size()));
    if (Picture.Srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (Picture.Gamma != 0)
        png_set_gAMA(png, info, Picture.Gamma);
    if (Picture.Chromaticities.size() == 8) {
        // x and y of the white point come first, then those of red, green and blue.
        const std::vector<double> &c = Picture.Chromaticities;
        png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (!Picture.Exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(Picture.Exif.size()), const_cast<png_bytep>(Picture.Exif.data()));
    png_write_info(png, info);
    const int channels = PngChannels(Picture.ColorType);
    const size_t rowBytes = (size_t(Picture.Width) * channels * Picture.BitDepth + 7) / 8;
    std::vector<TBytes> rows(Picture.Height, TBytes(rowBytes, 0));
    for (uint32_t y = 0; y < Picture.Height; ++y)
        for (size_t i = 0; i < size_t(Picture.Width) * channels; ++i) {
            const uint16_t v = Picture.Samples[y * size_t(Picture.Width) * channels + i];
            if (Picture.BitDepth == 16) {
                rows[y][2 * i] = uint8_t(v >> 8);
                rows[y][2 * i + 1] = uint8_t(v);
            } else {
                // Samples are packed from the high bit down. At 2 bits, sample 5 starts at bit 10,
                // so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. The OR relies on rows that
                // start as zeros.
                const size_t bit = i * Picture.BitDepth;
                rows[y][bit / 8] |= uint8_t(v << (8 - Picture.BitDepth - bit % 8));
            }
        }
    // png_write_image walks the whole set of rows once per pass when interlaced, so all rows are
    // built before the call.
    std::vector<png_bytep> pointers;
    for (TBytes &row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Casts wrap the values in a byte: at entry 20, 255 - 260 = -5 is stored as 251. Seed shifts blue
// and green only.
std::vector<RGBQUAD> MakeColors(int Count, int Seed)
{
    std::vector<RGBQUAD> colors;
    for (int i = 0; i < Count; ++i)
        colors.push_back(RGBQUAD{uint8_t(i * 29 + Seed), uint8_t(i * 71 + 3 * Seed), uint8_t(255 - i * 13), 0});
    return colors;
}

TGifFrame MakeGifFrame(int Left, int Top, int Width, int Height, int ColorCount)
{
    TGifFrame frame;
    frame.Left = Left;
    frame.Top = Top;
    frame.Width = Width;
    frame.Height = Height;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            frame.Indices.push_back(uint8_t((x * 7 + y * 3 + (x ^ y)) % ColorCount));
    return frame;
}

static ColorMapObject *MapOf(const std::vector<RGBQUAD> &Colors)
{
    if (Colors.empty())
        return nullptr;
    // giflib copies the colours, so the local vector may go. It accepts only counts that are
    // powers of two and gives null otherwise; the caller frees the map.
    std::vector<GifColorType> colors;
    for (const RGBQUAD &c : Colors)
        colors.push_back(GifColorType{c.rgbRed, c.rgbGreen, c.rgbBlue});
    return GifMakeMapObject(int(colors.size()), colors.data());
}

TBytes WriteGif(const TGifPicture &Picture)
{
    TBytes out;
    int error = 0;
    GifFileType *gif = EGifOpen(
        &out,
        [](GifFileType *Gif, const GifByteType *Data, int Bytes) {
            auto *bytes = static_cast<TBytes *>(Gif->UserData);
            bytes->insert(bytes->end(), Data, Data + Bytes);
            return Bytes;
        },
        &error);
    // Extensions such as the transparency block belong to GIF89a, so the newer version is chosen.
    EGifSetGifVersion(gif, true);
    ColorMapObject *global = MapOf(Picture.Colors);
    EGifPutScreenDesc(gif, Picture.ScreenWidth, Picture.ScreenHeight, 8, 0, global);
    for (const TGifFrame &frame : Picture.Frames) {
        // The control block applies to the image that follows it, so it is written before the
        // image descriptor; a negative Transparent leaves it out.
        if (frame.Transparent >= 0) {
            GraphicsControlBlock control{};
            control.TransparentColor = frame.Transparent;
            GifByteType block[4];
            const size_t length = EGifGCBToExtension(&control, block);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block);
        }
        ColorMapObject *local = MapOf(frame.LocalColors);
        EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, frame.Interlaced, local);
        std::vector<int> order;
        // giflib writes lines in the order they arrive, so interlacing is done here. For a height
        // of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        if (frame.Interlaced) {
            for (int y = 0; y < frame.Height; y += 8)
                order.push_back(y);
            for (int y = 4; y < frame.Height; y += 8)
                order.push_back(y);
            for (int y = 2; y < frame.Height; y += 4)
                order.push_back(y);
            for (int y = 1; y < frame.Height; y += 2)
                order.push_back(y);
        } else {
            for (int y = 0; y < frame.Height; ++y)
                order.push_back(y);
        }
        for (int y : order)
            EGifPutLine(gif, const_cast<GifPixelType *>(&frame.Indices[size_t(y) * frame.Width]), frame.Width);
        GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    return out;
}

TBytes WriteWebP(const TTestImage &Image, TWebPKind Kind)
{
    uint8_t *output = nullptr;
    const int stride = int(Image.Width) * Image.Channels;
    size_t size = 0;
    // The lossless encoder may change the colour of fully transparent pixels, so for them only
    // alpha is certain to survive. The 80 in the lossy calls is the quality.
    if (Kind == TWebPKind::Lossy)
        size = Image.Channels == 4
                   ? WebPEncodeBGRA(Image.Pixels.data(), int(Image.Width), int(Image.Height), stride, 80, &output)
                   : WebPEncodeBGR(Image.Pixels.data(), int(Image.Width), int(Image.Height), stride, 80, &output);
    else
        size = Image.Channels == 4 ? WebPEncodeLosslessBGRA(Image.Pixels.data(), int(Image.Width),
                                                            int(Image.Height), stride, &output)
                                   : WebPEncodeLosslessBGR(Image.Pixels.data(), int(Image.Width),
                                                           int(Image.Height), stride, &output);
    if (size == 0)
        throw std::runtime_error("WebP encoding failed");
    TBytes out(output, output + size);
    WebPFree(output);
    return out;
}

// The bytes a WebP writer assembled, its buffer freed.
TBytes TakeWebPData(WebPData &Data)
{
    TBytes bytes(Data.bytes, Data.bytes + Data.size);
    WebPDataClear(&Data);
    return bytes;
}

TBytes WriteWebPAnimation(const std::vector<TTestImage> &Frames)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    // The first frame sets the canvas, so Frames must not be empty and the others need the same
    // size; pixels are read as 4 channels.
    WebPAnimEncoder *encoder =
        WebPAnimEncoderNew(int(Frames[0].Width), int(Frames[0].Height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const TTestImage &frame : Frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Keeps the picture as ARGB; without it the import would convert to YUV and the lossless
        // result would differ from the input.
        picture.use_argb = 1;
        picture.width = int(frame.Width);
        picture.height = int(frame.Height);
        WebPPictureImportBGRA(&picture, frame.Pixels.data(), int(frame.Width) * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // An empty last frame marks the end time, which gives the last real frame its duration: three
    // frames start at 0, 100 and 200 ms and end at 300.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    return TakeWebPData(data);
}

TBytes WithWebPChunks(const TBytes &File, const TBytes &Exif, const TBytes &Icc)
{
    const WebPData image = {File.data(), File.size()};
    // The mux copies the file's bytes (the 1), and the chunks too, so the inputs need not outlive
    // it. An empty Exif or Icc leaves that chunk as it was.
    WebPMux *mux = WebPMuxCreate(&image, 1);
    if (mux == nullptr)
        throw std::runtime_error("WebP muxing failed");
    if (!Exif.empty()) {
        const WebPData exif = {Exif.data(), Exif.size()};
        WebPMuxSetChunk(mux, "EXIF", &exif, 1);
    }
    if (!Icc.empty()) {
        const WebPData icc = {Icc.data(), Icc.size()};
        WebPMuxSetChunk(mux, "ICCP", &icc, 1);
    }
    WebPData out;
    WebPDataInit(&out);
    WebPMuxAssemble(mux, &out);
    WebPMuxDelete(mux);
    return TakeWebPData(out);
}

TTestImage ReadWebP(const TBytes &Data, int Channels)
{
    int width = 0, height = 0;
    uint8_t *pixels = Channels == 4 ? WebPDecodeBGRA(Data.data(), Data.size(), &width, &height)
                                    : WebPDecodeBGR(Data.data(), Data.size(), &width, &height);
    if (pixels == nullptr)
        throw std::runtime_error("WebP decoding failed");
    TTestImage image = MakeImage(uint32_t(width), uint32_t(height), Channels);
    std::memcpy(image.Pixels.data(), pixels, image.Pixels.size());
    WebPFree(pixels);
    return image;
}

TTiffPicture MakeTiffPicture(uint32_t Width, uint32_t Height, int SamplesPerPixel, int BitsPerSample,
                             int Photometric)
{
    TTiffPicture p;
    p.Width = Width;
    p.Height = Height;
    p.SamplesPerPixel = SamplesPerPixel;
    p.BitsPerSample = BitsPerSample;
    p.Photometric = Photometric;
    const uint32_t limit = BitsPerSample == 16 ? 65536u : 1u << BitsPerSample;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < SamplesPerPixel; ++c)
                p.Samples.push_back(uint16_t((x * 2311u + y * 977u + uint32_t(c) * 4099u + (x ^ y) * 31u) % limit));
    return p;
}

static std::string TempTiffPath()
{
    static int serial = 0;
    // The process id keeps parallel test runs apart and the serial number keeps files within one
    // run apart. The path is relative, so the file lands in the working directory.
    return "tiff-fixture-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tif";
}

// The written file's bytes; the file goes.
static TBytes TakeTiffFile(const std::string &Path)
{
    std::FILE *file = std::fopen(Path.c_str(), "rb");
    TBytes out;
    // An int, because EOF has to differ from the byte 0xFF.
    int c;
    while ((c = std::fgetc(file)) != EOF)
        out.push_back(uint8_t(c));
    std::fclose(file);
    std::remove(Path.c_str());
    return out;
}

static void WriteTiffPage(TIFF *Tiff, const TTiffPicture &P, bool Invert)
{
    TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, P.Width);
    TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, P.Height);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, P.SamplesPerPixel);
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, P.BitsPerSample);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, P.Photometric);
    TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, P.Planar);
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, P.Compression);
    TIFFSetField(Tiff, TIFFTAG_ORIENTATION, P.Orientation);
    if (!P.Icc.empty())
        TIFFSetField(Tiff, TIFFTAG_ICCPROFILE, uint32_t(P.Icc.size()), P.Icc.data());
    if (P.ExtraSample >= 0) {
        const uint16_t extra = uint16_t(P.ExtraSample);
        TIFFSetField(Tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!P.ColorMap.empty()) {
        // ColorMap holds all reds, then all greens, then all blues; at 4 bits they start at 0, 16
        // and 32.
        const size_t n = size_t(1) << P.BitsPerSample;
        TIFFSetField(Tiff, TIFFTAG_COLORMAP, &P.ColorMap[0], &P.ColorMap[n], &P.ColorMap[2 * n]);
    }
    if (P.ResolutionUnit != 0) {
        TIFFSetField(Tiff, TIFFTAG_RESOLUTIONUNIT, P.ResolutionUnit);
        TIFFSetField(Tiff, TIFFTAG_XRESOLUTION, P.XResolution);
        TIFFSetField(Tiff, TIFFTAG_YRESOLUTION, P.YResolution);
    }
    if (P.Tile != 0) {
        TIFFSetField(Tiff, TIFFTAG_TILEWIDTH, P.Tile);
        TIFFSetField(Tiff, TIFFTAG_TILELENGTH, P.Tile);
    } else {
        TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, P.RowsPerStrip ? P.RowsPerStrip : P.Height);
    }
    // Separate planes store one sample per pixel each, so RGB has 3 planes of 1; interleaved data
    // is 1 plane of 3.
    const int planes = P.Planar == PLANARCONFIG_SEPARATE ? P.SamplesPerPixel : 1;
    const int perPlane = P.Planar == PLANARCONFIG_SEPARATE ? 1 : P.SamplesPerPixel;
    // The largest sample value, from which inverted pages subtract: at 4 bits 3 becomes 15 - 3 =
    // 12.
    const uint16_t top = P.BitsPerSample == 16 ? 0xFFFF : uint16_t((1u << P.BitsPerSample) - 1);
    // Packed rows of one plane: the samples of rows Y0..Y0+Rows, columns X0..X0+Columns.
    auto pack = [&](int Plane, uint32_t Y0, uint32_t Rows, uint32_t X0, uint32_t Columns) {
        const size_t rowBytes = (size_t(Columns) * perPlane * P.BitsPerSample + 7) / 8;
        TBytes out(rowBytes * Rows, 0);
        for (uint32_t r = 0; r < Rows; ++r)
            for (uint32_t x = 0; x < Columns; ++x)
                for (int c = 0; c < perPlane; ++c) {
                    const uint32_t sx = X0 + x, sy = Y0 + r;
                    uint16_t v = 0;
                    // Tiles may reach past the picture, and the part outside stays 0: at a width
                    // of 20 with 16-pixel tiles, the second covers columns 16 to 31 and 12 of them
                    // are padding.
                    if (sx < P.Width && sy < P.Height) {
                        v = P.Samples[(size_t(sy) * P.Width + sx) * P.SamplesPerPixel + size_t(Plane + c)];
                        if (Invert)
                            v = uint16_t(top - v);
                    }
                    const size_t i = size_t(x) * perPlane + size_t(c);
                    uint8_t *row = &out[r * rowBytes];
                    if (P.BitsPerSample == 16) {
                        std::memcpy(row + 2 * i, &v, 2);
                    } else {
                        const size_t bit = i * P.BitsPerSample;
                        row[bit / 8] |= uint8_t(v << (8 - P.BitsPerSample - bit % 8));
                    }
                }
        return out;
    };
    if (P.Tile != 0) {
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < P.Height; y += P.Tile)
                for (uint32_t x = 0; x < P.Width; x += P.Tile) {
                    TBytes tile = pack(plane * perPlane, y, P.Tile, x, P.Tile);
                    TIFFWriteTile(Tiff, tile.data(), x, y, 0, uint16_t(plane));
                }
    } else {
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < P.Height; ++y) {
                TBytes row = pack(plane * perPlane, y, 1, 0, P.Width);
                TIFFWriteScanline(Tiff, row.data(), y, uint16_t(plane));
            }
    }
    // Ends this page, so the tags set for the next one go into a new directory.
    TIFFWriteDirectory(Tiff);
}

TBytes WriteTiff(const TTiffPicture &Picture)
{
    const std::string path = TempTiffPath();
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        throw std::runtime_error("cannot write " + path);
    // Pages after the first are inverted, so a decoder that shows the wrong page gives different
    // pixels.
    for (int page = 0; page < Picture.Pages; ++page)
        WriteTiffPage(tiff, Picture, page > 0);
    TIFFClose(tiff);
    return TakeTiffFile(path);
}

// One sample's bits: MSB first for widths that are not whole bytes, in the
// machine's order otherwise (libtiff swaps them for a big-endian file).
static void PutSample(uint8_t *Row, size_t Index, const TTiffValues &P, double Value)
{
    const int bits = P.BitsPerSample;
    if (P.SampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bits == 64) {
            std::memcpy(Row + Index * 8, &Value, 8);
        } else if (bits == 32) {
            const float f = float(Value);
            std::memcpy(Row + Index * 4, &f, 4);
        } else {
            // Only values a half holds exactly, as the tests use.
            const float f = float(Value);
            uint32_t u = 0;
            std::memcpy(&u, &f, 4);
            // The exponent moves from bias 127 to bias 15, a shift of 112, and the mantissa loses
            // 13 bits: 1.5 has exponent 127 and mantissa 0x400000, giving 15 << 10 | 0x200 =
            // 0x3E00. Exponents of 112 and below become a signed zero, and 0xFF stays infinity or
            // NaN.
            const uint32_t exponent = (u >> 23) & 0xFF;
            uint16_t half = uint16_t((u >> 16) & 0x8000);
            if (exponent == 0xFF)
                half |= uint16_t(0x7C00 | ((u & 0x7FFFFF) ? 0x200 : 0));
            else if (exponent > 112)
                half |= uint16_t((exponent - 112) << 10 | ((u >> 13) & 0x3FF));
            std::memcpy(Row + Index * 2, &half, 2);
        }
        return;
    }
    // Integers must not be negative, and a fraction is cut off.
    const uint64_t v = uint64_t(Value);
    if (bits % 8 == 0) {
        for (int i = 0; i < bits / 8; ++i)
            Row[Index * size_t(bits / 8) + size_t(i)] = uint8_t(v >> (8 * i));
        return;
    }
    for (int i = 0; i < bits; ++i) {
        // A sample may cross a byte edge: at 12 bits, 0xABC at index 1 starts at bit 12, so A
        // fills the low half of byte 1 and BC byte 2. The row must start as zeros.
        const size_t bit = Index * size_t(bits) + size_t(i);
        if ((v >> (bits - 1 - i)) & 1)
            Row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
    }
}

TBytes WriteTiff(const TTiffValues &P)
{
    const std::string path = TempTiffPath();
    // The second letter chooses the file's byte order, big or little; the samples are handed over
    // in the same form either way.
    TIFF *tiff = TIFFOpen(path.c_str(), P.BigEndian ? "wb" : "wl");
    if (tiff == nullptr)
        throw std::runtime_error("cannot write " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, P.Width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, P.Height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, P.SamplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, P.BitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, P.SampleFormat);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, P.Photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, P.Planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, P.Compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, P.Height);
    if (P.ExtraSample >= 0) {
        const uint16_t extra = uint16_t(P.ExtraSample);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const bool separate = P.Planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? P.SamplesPerPixel : 1;
    const int perPlane = separate ? 1 : P.SamplesPerPixel;
    const size_t rowBytes = (size_t(P.Width) * size_t(perPlane) * size_t(P.BitsPerSample) + 7) / 8;
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < P.Height; ++y) {
            TBytes row(rowBytes, 0);
            for (uint32_t x = 0; x < P.Width; ++x)
                for (int c = 0; c < perPlane; ++c)
                    PutSample(row.data(), size_t(x) * size_t(perPlane) + size_t(c), P,
                              P.Values[(size_t(y) * P.Width + x) * size_t(P.SamplesPerPixel) + size_t(plane + c)]);
            TIFFWriteScanline(tiff, row.data(), y, uint16_t(plane));
        }
    TIFFClose(tiff);
    return TakeTiffFile(path);
}

namespace {
struct TTiffMemory {
    // Borrowed: the bytes must stay alive until the TIFF is closed.
    const TBytes *Data;
    uint64_t Position;
};
}

TTestImage ReadTiffRgba(const TBytes &Data)
{
    TTiffMemory memory{&Data, 0};
    TIFF *tiff = TIFFClientOpen(
        "reference", "r", &memory,
        [](thandle_t H, void *Buf, tmsize_t N) -> tmsize_t {
            auto *m = static_cast<TTiffMemory *>(H);
            // Cuts the read at the end of the data and gives 0 beyond it: with 100 bytes, position
            // 90 and N of 20, 10 bytes are copied.
            const uint64_t n = std::min<uint64_t>(uint64_t(N), m->Data->size() - std::min<uint64_t>(m->Position, m->Data->size()));
            std::memcpy(Buf, m->Data->data() + m->Position, n);
            m->Position += n;
            return tmsize_t(n);
        },
        [](thandle_t, void *, tmsize_t) -> tmsize_t { return -1; },
        [](thandle_t H, toff_t Off, int Whence) -> toff_t {
            auto *m = static_cast<TTiffMemory *>(H);
            m->Position = Whence == SEEK_SET ? Off : Whence == SEEK_CUR ? m->Position + Off : m->Data->size() + Off;
            return m->Position;
        },
        [](thandle_t) { return 0; }, [](thandle_t H) -> toff_t { return static_cast<TTiffMemory *>(H)->Data->size(); },
        // libtiff 4.5 misreads unmapped tiles, so the reference maps too.
        [](thandle_t H, void **Base, toff_t *Size) {
            // The mapping is the vector's own memory, so the unmap callback has nothing to
            // release.
            auto *m = static_cast<TTiffMemory *>(H);
            *Base = const_cast<uint8_t *>(m->Data->data());
            *Size = m->Data->size();
            return 1;
        },
        [](thandle_t, void *, toff_t) {});
    if (tiff == nullptr)
        throw std::runtime_error("libtiff cannot open the fixture");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TTestImage image = MakeImage(width, height, 4);
    // ORIENTATION_TOPLEFT puts the top row first. Each pixel is one packed 32-bit value with red
    // in the low byte, so on a little-endian machine the bytes are red, green, blue, alpha, not
    // the blue-first order ReadWebP gives.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t *>(image.Pixels.data()),
                                   ORIENTATION_TOPLEFT, 1))
        throw std::runtime_error("libtiff cannot decode the fixture");
    TIFFClose(tiff);
    return image;
}
