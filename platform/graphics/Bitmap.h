// TBitmap: the platform's own BMP picture. It holds a DIB in the depth it was
// read in (a 24-bit picture keeps its 24-bit rows) and draws through
// StretchDIBits. The DIB always has a 40-byte header and BI_RGB rows in the
// file's order: run-length and Huffman data are expanded, 2-bit indices
// widened to 4 bits, 16-bit, 64-bit and unusual bit fields to 24 bits (32
// when they carry alpha), and a colour table that pixels index past is
// filled up with black. A JPEG or PNG picture inside is read by the class
// the picture-format registry holds for "jpg" or "png".
#pragma once

#include "platform/graphics/Graphic.h"

class TBitmap : public TGraphic {
    LUMORA_CREATABLE_CLASS(TBitmap, TGraphic)
public:
    TBitmap();
    ~TBitmap() override;

    void Draw(TCanvas &Canvas, const TRect &Rect) override;
    bool GetEmpty() override;
    int32_t GetHeight() override;
    int32_t GetWidth() override;
    HPALETTE GetPalette() override;

    // Reads a BMP file image; EInvalidGraphic for anything else.
    void LoadFromStream(TStream &Stream) override;
    // Writes a BMP file image.
    void SaveToStream(TStream &Stream) override;
    // Takes over another TBitmap's picture.
    void Assign(TObject *Source) override;

    // The DIB as held: header (with the colour table behind it) and rows.
    const BITMAPINFO *BitmapInfo() const;
    const void *Bits() const;

protected:
    void DoSetHeight(int32_t Value) override;
    void DoSetWidth(int32_t Value) override;
    // Takes ownership of the handle.
    void DoSetPalette(HPALETTE Value) override;

private:
    struct Image;
    void Resize(int32_t Width, int32_t Height);

    // Shared between assigned bitmaps; copied before it is changed.
    std::shared_ptr<Image> image_;
    HPALETTE palette_ = nullptr;
    // The size asked for while there are no pixels yet (one side still 0).
    int32_t width_ = 0;
    int32_t height_ = 0;
};
