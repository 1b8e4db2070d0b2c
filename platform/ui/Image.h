// TImage: shows its picture at natural size at its origin; with AutoSize it
// takes the size of every newly loaded picture that has both extents.
#pragma once

#include <memory>

#include "platform/graphics/Picture.h"
#include "platform/ui/Control.h"

class TImage : public TControl {
    LUMORA_CLASS(TImage, TControl)
public:
    explicit TImage(TComponent *AOwner);
    ~TImage() override;

    TPicture &Picture() const { return *picture_; }
    bool AutoSize = false;

    void Paint(TCanvas &Canvas) override;

    const TPropertyTable &Properties() const override;

private:
    // "Picture.Data": a BMP file image, as a stored description holds it.
    std::optional<std::string> PictureData() const;
    bool SetPictureData(const std::string &Value);
    void PictureChanged();

    std::unique_ptr<TPicture> picture_;
};
