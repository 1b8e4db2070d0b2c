// TIcon: an .ico or .cur file. It shows the largest, deepest entry that can
// be shown: a bitmap entry with its mask turned into transparency, or a PNG
// entry, read by the class the picture-format registry holds for "png".
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"

class TIcon : public TGraphic {
    LUMORA_CREATABLE_CLASS(TIcon, TGraphic)
public:
    TIcon();
    ~TIcon() override;

    void Draw(TCanvas &Canvas, const TRect &Rect) override;
    bool GetEmpty() override;
    int32_t GetHeight() override;
    int32_t GetWidth() override;

    // Reads an icon file image; EInvalidGraphic for anything else.
    void LoadFromStream(TStream &Stream) override;
    // Writes the icon file as it was read.
    void SaveToStream(TStream &Stream) override;
    void Assign(TObject *Source) override;

    // The entry shown, as a 32-bit bitmap whose alpha is the icon's mask;
    // none while the icon is empty.
    TBitmap *Bitmap() const { return bitmap_.get(); }

protected:
    // An icon's size is that of its entry.
    void DoSetHeight(int32_t Value) override {}
    void DoSetWidth(int32_t Value) override {}

private:
    std::unique_ptr<TBitmap> bitmap_;
    std::vector<uint8_t> file_;
};
