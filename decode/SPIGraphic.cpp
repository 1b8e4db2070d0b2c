#include "decode/SPIGraphic.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/graphics/BmpImageStream.h"
#include "decode/InSPIAbleFromFile.h"
#include "decode/InSPIAbleFromStream.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/DIBLayout.h"

TSPIGraphic::TSPIGraphic() = default;

TSPIGraphic::~TSPIGraphic()
{
    ReleaseImage();
}

void TSPIGraphic::ReleaseImage()
{
    source_.reset();
    palette_.reset();
    metricsValid_ = false;
}

void TSPIGraphic::DecodeImage()
{
    try {
        source_->OnProgress = OnProgress;
        source_->Decode();
        if (source_->IsEmpty())
            throw EInvalidGraphic("Susie Plugins could not decode");
    } catch (...) {
        ReleaseImage();
        throw;
    }
    Changed(this);
}

void TSPIGraphic::LoadFromFile(const std::string &FileName)
{
    ReleaseImage();
    source_ = std::make_unique<TInSPIAbleFromFile>(this, FileName);
    DecodeImage();
}

void TSPIGraphic::LoadFromStream(TStream &Stream)
{
    LoadFromStreamWithName(Stream, std::string());
}

void TSPIGraphic::LoadFromStreamWithName(TStream &Stream, const std::string &FileName)
{
    ReleaseImage();
    source_ = std::make_unique<TInSPIAbleFromStream>(this, Stream, FileName);
    DecodeImage();
}

void TSPIGraphic::MetricsNeeded()
{
    if (metricsValid_)
        return;
    std::optional<TDIBLayout> layout;
    if (!GetEmpty())
        layout = source_->Layout();
    // The decode source only keeps blocks that measure; anything else is
    // treated as no picture rather than read.
    if (!layout) {
        width_ = height_ = colorCount_ = infoSize_ = pixelSize_ = 0;
        palette_.reset();
        fourBit_ = false;
        metricsValid_ = true;
        return;
    }
    // The colour count is the table's as stated, each entry a palette entry.
    colorCount_ = static_cast<int32_t>(layout->TableEntries);
    pixelSize_ = static_cast<int32_t>(layout->PixelSize);
    width_ = layout->Width;
    height_ = layout->Height;
    infoSize_ = static_cast<int32_t>(layout->InfoSize);
    fourBit_ = layout->BitCount == 4;

    const size_t entries = static_cast<size_t>(colorCount_);
    std::vector<uint8_t> block(offsetof(LOGPALETTE, palPalEntry) + sizeof(PALETTEENTRY) * std::max<size_t>(entries, 1));
    auto *logPalette = reinterpret_cast<LOGPALETTE *>(block.data());
    logPalette->palVersion = 0x300;
    logPalette->palNumEntries = static_cast<uint16_t>(colorCount_ & 0xFFFF);
    // The colour table ends the counted information, behind a longer header
    // or the bit-field masks, where the BMP file made of the block has it too.
    const RGBQUAD *colors = layout->Colors(source_->BitmapInfo());
    for (size_t i = 0; i < entries; ++i)
        logPalette->palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
    palette_.reset(CreatePalette(logPalette));
    metricsValid_ = true;
}

bool TSPIGraphic::GetEmpty()
{
    return source_ == nullptr || source_->IsEmpty();
}

int32_t TSPIGraphic::GetHeight()
{
    MetricsNeeded();
    return height_;
}

int32_t TSPIGraphic::GetWidth()
{
    MetricsNeeded();
    return width_;
}

HPALETTE TSPIGraphic::GetPalette()
{
    MetricsNeeded();
    return palette_.get();
}

bool TSPIGraphic::IsFourBit()
{
    MetricsNeeded();
    return fourBit_;
}

void TSPIGraphic::Draw(TCanvas &Canvas, const TRect &Rect)
{
    if (source_ == nullptr)
        return;
    MetricsNeeded();
    if (pixelSize_ == 0)
        return;
    StretchDrawDIB(Canvas, Rect, GetPalette(), width_, height_, source_->Bits(), source_->BitmapInfo());
}

void TSPIGraphic::SaveToStream(TStream &Stream)
{
    const std::vector<uint8_t> head = ImageHead();
    Stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    Stream.WriteBuffer(source_->Bits(), pixelSize_);
}

std::vector<uint8_t> TSPIGraphic::ImageHead()
{
    MetricsNeeded();
    if (pixelSize_ == 0)
        throw EInvalidGraphic("Cannot save an empty Susie Plugin graphic");
    // The decode source keeps only blocks whose BMP file fits its sizes.
    const TBmpFileHeader header = BmpFileHeader(static_cast<uint64_t>(infoSize_), static_cast<uint64_t>(pixelSize_)).value();
    std::vector<uint8_t> head(header.begin(), header.end());
    const auto *info = reinterpret_cast<const uint8_t *>(source_->BitmapInfo());
    head.insert(head.end(), info, info + infoSize_);
    return head;
}

std::unique_ptr<TGraphic> TSPIGraphic::ConvertTo(TGraphicClass GraphicClass)
{
    std::unique_ptr<TGraphic> result = CreateGraphic(GraphicClass);
    if (result == nullptr)
        throw EInvalidGraphicOperation("Cannot create a graphic of that class");
    // The BMP image that SaveToStream writes, made of its head and the
    // plug-in's own pixel block, so that a bitmap can take the rows over
    // where they are: the picture is never held twice.
    std::vector<uint8_t> head = ImageHead();
    TBmpImageStream image(std::move(head), source_->TakeBits(), pixelSize_);
    ReleaseImage();
    image.SetPosition(0);
    result->LoadFromStream(image);
    return result;
}

void TSPIGraphic::DoSetHeight(int32_t) {}

void TSPIGraphic::DoSetWidth(int32_t) {}

void TSPIGraphic::LoadFromClipboardFormat(uint16_t, uintptr_t, HPALETTE) {}

void TSPIGraphic::SaveToClipboardFormat(uint16_t &, uintptr_t &, HPALETTE &) {}
