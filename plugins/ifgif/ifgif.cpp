// GIF import plug-in over giflib: the first frame on the logical screen,
// paletted when it covers the screen opaquely, 32-bit with alpha when it is
// transparent anywhere. A frame without any colour table shows as greys, and
// one whose LZW code size giflib refuses is decoded by TGifLzw.
#include <spi.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "GifLzw.h"
#include "plugins/common/PluginFormat.h"

namespace {

struct TGifCloser {
    void operator()(GifFileType *Gif) const
    {
        int error = 0;
        DGifCloseFile(Gif, &error);
    }
};
using TGifFile = std::unique_ptr<GifFileType, TGifCloser>;

struct TMemoryReader {
    const uint8_t *Data;
    size_t Size;
    size_t Position;
};

int OnRead(GifFileType *Gif, GifByteType *Out, int Bytes)
{
    auto *reader = static_cast<TMemoryReader *>(Gif->UserData);
    size_t count = Bytes > 0 ? size_t(Bytes) : 0;
    if (count > reader->Size - reader->Position)
        count = reader->Size - reader->Position;
    std::memcpy(Out, reader->Data + reader->Position, count);
    reader->Position += count;
    return int(count);
}

int32_t CodeOf(int GifError)
{
    return GifError == D_GIF_ERR_NOT_ENOUGH_MEM ? SPI_NO_MEMORY : SPI_BROKEN_DATA;
}

// The first frame as the records before it describe it.
struct TFirstFrame {
    uint32_t CanvasWidth = 0;
    uint32_t CanvasHeight = 0;
    int Transparent = NO_TRANSPARENT_COLOR;
    const GifColorType *Colors = nullptr;
    uint32_t ColorCount = 0;
    bool Opaque = false; // covers the whole canvas without a transparent index
};

// The LZW code sizes browsers decode: codes never pass 12 bits.
constexpr int MaxCodeSize = 11;

class TGifDecoder {
public:
    TGifDecoder(const uint8_t *Data, size_t Size) : reader_{Data, Size, 0} {}

    // Reads up to the first frame's pixels.
    int32_t Open(TFirstFrame &Frame, TPictureHead &Head);
    int32_t Decode(const TFirstFrame &Frame, TDibBlocks &Dib, TProgress &Progress);

private:
    int32_t ReadDescriptor();
    int CodeSize(size_t DescriptorStart) const;
    void UseColors(TFirstFrame &Frame, int CodeSize);
    int32_t ReadLine(uint8_t *Out, uint32_t Width, uint32_t ColorCount);
    int32_t FinishDamaged(int32_t Failure, uint32_t Row, uint32_t Done, TDibBlocks &Dib) const;

    TMemoryReader reader_;
    TGifFile gif_;
    std::unique_ptr<TGifLzw> lzw_; // for code sizes giflib refuses
    GifColorType greys_[256] = {};
};

// giflib reads the descriptor, the local colour table and last the LZW code
// size through our reader, buffering nothing, and keeps the code size to
// itself. It is the byte before the reader's position exactly when the reader
// stands where those three end; otherwise there is none (-1).
int TGifDecoder::CodeSize(size_t DescriptorStart) const
{
    const GifImageDesc &image = gif_->Image;
    const size_t table = image.ColorMap != nullptr ? 3 * size_t(image.ColorMap->ColorCount) : 0;
    const size_t end = DescriptorStart + 9 + table + 1;
    if (reader_.Position != end || end > reader_.Size)
        return -1;
    return reader_.Data[end - 1];
}

// The image descriptor; a code size above 8, which giflib refuses, goes to
// TGifLzw when it is one that browsers decode.
int32_t TGifDecoder::ReadDescriptor()
{
    const size_t start = reader_.Position;
    if (DGifGetImageDesc(gif_.get()) != GIF_ERROR)
        return SPI_SUCCESS;
    const int32_t refused = CodeOf(gif_->Error);
    const int codeSize = CodeSize(start);
    if (codeSize <= 8 || codeSize > MaxCodeSize)
        return refused;
    lzw_ = std::make_unique<TGifLzw>(reader_.Data + reader_.Position, reader_.Size - reader_.Position, codeSize);
    return SPI_SUCCESS;
}

// Without any colour table the indices can only be shown as brightness, as
// for a BMP without one: a ramp over the indices the code size allows.
void TGifDecoder::UseColors(TFirstFrame &Frame, int CodeSize)
{
    const ColorMapObject *map = gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
    if (map != nullptr) {
        Frame.Colors = map->Colors;
        Frame.ColorCount = uint32_t(std::max(map->ColorCount, 0));
        return;
    }
    const uint32_t count = CodeSize >= 1 && CodeSize <= 8 ? 1u << CodeSize : 256;
    for (uint32_t i = 0; i < count; ++i) {
        const auto v = uint8_t(i * 255 / (count - 1));
        greys_[i] = GifColorType{v, v, v};
    }
    Frame.Colors = greys_;
    Frame.ColorCount = count;
}

int32_t TGifDecoder::Open(TFirstFrame &Frame, TPictureHead &Head)
{
    int error = 0;
    gif_.reset(DGifOpen(&reader_, OnRead, &error));
    if (!gif_)
        return CodeOf(error);
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR)
            return CodeOf(gif_->Error);
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type != EXTENSION_RECORD_TYPE)
            return SPI_BROKEN_DATA;
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR)
            return CodeOf(gif_->Error);
        GraphicsControlBlock control{};
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            Frame.Transparent = control.TransparentColor;
        while (block != nullptr)
            if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR)
                return CodeOf(gif_->Error);
    }
    const size_t descriptor = reader_.Position;
    if (const int32_t read = ReadDescriptor(); read != SPI_SUCCESS)
        return read;
    const GifImageDesc &image = gif_->Image;
    if (image.Left < 0 || image.Top < 0 || image.Width <= 0 || image.Height <= 0)
        return SPI_BROKEN_DATA;
    UseColors(Frame, CodeSize(descriptor));
    if (Frame.ColorCount == 0 || Frame.ColorCount > 256)
        return SPI_BROKEN_DATA;
    // Some writers leave the screen smaller than the frame, or zero.
    const uint32_t right = uint32_t(image.Left) + uint32_t(image.Width);
    const uint32_t bottom = uint32_t(image.Top) + uint32_t(image.Height);
    Frame.CanvasWidth = std::max<uint32_t>(uint32_t(std::max(gif_->SWidth, 0)), right);
    Frame.CanvasHeight = std::max<uint32_t>(uint32_t(std::max(gif_->SHeight, 0)), bottom);
    const bool covers = image.Left == 0 && image.Top == 0 && right == Frame.CanvasWidth &&
                        bottom == Frame.CanvasHeight;
    Frame.Opaque = covers && Frame.Transparent == NO_TRANSPARENT_COLOR;
    Head.Width = Frame.CanvasWidth;
    Head.Height = Frame.CanvasHeight;
    Head.BitCount = Frame.Opaque ? 8 : 32;
    return CheckDibSize(Head.Width, Head.Height, Head.BitCount);
}

// Indices past a colour table of ColorCount entries become the first entry,
// so that every pixel of the DIB names a colour that exists.
int32_t TGifDecoder::ReadLine(uint8_t *Out, uint32_t Width, uint32_t ColorCount)
{
    if (lzw_) {
        if (!lzw_->ReadLine(Out, Width))
            return SPI_BROKEN_DATA;
    } else if (DGifGetLine(gif_.get(), Out, int(Width)) == GIF_ERROR) {
        return CodeOf(gif_->Error);
    }
    if (ColorCount < 256)
        for (uint32_t x = 0; x < Width; ++x)
            if (Out[x] >= ColorCount)
                Out[x] = 0;
    return SPI_SUCCESS;
}

int32_t TGifDecoder::Decode(const TFirstFrame &Frame, TDibBlocks &Dib, TProgress &Progress)
{
    const GifImageDesc &image = gif_->Image;
    const uint32_t width = uint32_t(image.Width);
    const uint32_t height = uint32_t(image.Height);
    const uint32_t count = Frame.ColorCount;
    const GifColorType *colors = Frame.Colors;
    // What the frame leaves uncovered is transparent.
    if (const int32_t made = Dib.Allocate(Frame.CanvasWidth, Frame.CanvasHeight, Frame.Opaque ? 8 : 32,
                                          Frame.Opaque ? count : 0,
                                          Frame.Opaque ? TDibRows::Undefined : TDibRows::Zeroed);
        made != SPI_SUCCESS)
        return made;
    std::unique_ptr<uint8_t[]> line;
    if (Frame.Opaque) {
        for (uint32_t i = 0; i < count; ++i)
            Dib.Colors()[i] = RGBQUAD{colors[i].Blue, colors[i].Green, colors[i].Red, 0};
    } else {
        line.reset(new uint8_t[width]);
    }
    if (!Progress.Start(int32_t(height)))
        return SPI_ABORTED;
    static const uint32_t firstRow[] = {0, 4, 2, 1};
    static const uint32_t rowStep[] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    uint32_t done = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const uint32_t step = image.Interlace ? rowStep[pass] : 1;
        for (uint32_t y = image.Interlace ? firstRow[pass] : 0; y < height; y += step) {
            uint8_t *row = Dib.Row(uint32_t(image.Top) + y);
            if (Frame.Opaque) {
                if (const int32_t read = ReadLine(row, width, count); read != SPI_SUCCESS)
                    return FinishDamaged(read, uint32_t(image.Top) + y, done, Dib);
            } else {
                if (const int32_t read = ReadLine(line.get(), width, 256); read != SPI_SUCCESS)
                    return FinishDamaged(read, uint32_t(image.Top) + y, done, Dib);
                uint8_t *out = row + size_t(image.Left) * 4;
                for (uint32_t x = 0; x < width; ++x, out += 4) {
                    const uint8_t index = line[x];
                    if (index == Frame.Transparent)
                        continue;
                    const GifColorType &c = colors[index < count ? index : 0];
                    out[0] = c.Blue;
                    out[1] = c.Green;
                    out[2] = c.Red;
                    out[3] = 255;
                }
            }
            if (!Progress.Report(++done))
                return SPI_ABORTED;
        }
    }
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

// The rows of a plain frame read before its data failed are shown; what the
// frame would have covered below is mid-grey, or transparent where the frame
// had a transparent canvas anyway. An interlaced frame is scattered rows
// until its last pass, so it shows nothing.
int32_t TGifDecoder::FinishDamaged(int32_t Failure, uint32_t Row, uint32_t Done, TDibBlocks &Dib) const
{
    if (Failure != SPI_BROKEN_DATA || Done == 0 || gif_->Image.Interlace)
        return Failure;
    if (Dib.BitCount() == 8)
        Dib.MarkDamagedFrom(Row);
    else
        Dib.SetDamaged();
    Dib.ClearPadding();
    return SPI_SUCCESS;
}

int32_t ReadHead(const uint8_t *Data, size_t Size, TPictureHead &Head)
{
    TGifDecoder decoder(Data, Size);
    TFirstFrame frame;
    return decoder.Open(frame, Head);
}

int32_t Decode(const uint8_t *Data, size_t Size, TDibBlocks &Dib, TProgress &Progress)
{
    TGifDecoder decoder(Data, Size);
    TFirstFrame frame;
    TPictureHead head;
    if (const int32_t opened = decoder.Open(frame, head); opened != SPI_SUCCESS)
        return opened;
    return decoder.Decode(frame, Dib, Progress);
}

}

const TPluginFormat ThePluginFormat = {ThePluginFace, ReadHead, Decode};
