// TSPIGraphic: a graphic whose picture a Susie import plug-in decoded. It
// draws the plug-in's blocks as they are, writes them as a BMP file and
// converts itself into another graphic class.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decode/InSPIAbleData.h"
#include "decode/PaletteHandle.h"
#include "platform/graphics/Graphic.h"

class TSPIGraphic : public TGraphic {
    LUMORA_CREATABLE_CLASS(TSPIGraphic, TGraphic)
public:
    TSPIGraphic();
    ~TSPIGraphic() override;

    void Draw(TCanvas &Canvas, const TRect &Rect) override;
    bool GetEmpty() override;
    int32_t GetHeight() override;
    int32_t GetWidth() override;
    HPALETTE GetPalette() override;

    // Raise EInvalidGraphic "Susie Plugins could not decode" when no plug-in
    // decodes the data; the graphic is empty after any failure.
    void LoadFromFile(const std::string &FileName) override;
    void LoadFromStream(TStream &Stream) override;
    // The name only chooses the candidate plug-ins by its extension.
    virtual void LoadFromStreamWithName(TStream &Stream, const std::string &FileName);
    // A BMP file image; EInvalidGraphic when the graphic is empty.
    void SaveToStream(TStream &Stream) override;
    void LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette) override;
    void SaveToClipboardFormat(uint16_t &Format, uintptr_t &Data, HPALETTE &Palette) override;

    bool IsFourBit();
    // A new GraphicClass instance holding this picture; this graphic is empty
    // afterwards.
    std::unique_ptr<TGraphic> ConvertTo(TGraphicClass GraphicClass);

protected:
    void DoSetHeight(int32_t Value) override;
    void DoSetWidth(int32_t Value) override;

private:
    void ReleaseImage();
    void DecodeImage();
    void MetricsNeeded();
    // What a BMP file of the picture holds before the pixels: the file
    // header and the information; EInvalidGraphic when the graphic is empty.
    std::vector<uint8_t> ImageHead();

    std::unique_ptr<TInSPIAbleData> source_;
    int32_t height_ = 0;
    int32_t width_ = 0;
    TPaletteHandle palette_;
    int32_t infoSize_ = 0;
    int32_t pixelSize_ = 0;
    int32_t colorCount_ = 0;
    bool fourBit_ = false;
    bool metricsValid_ = false;
};
