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

    // "Picture.Data" takes a BMP file image, as a stored description holds it.
    bool WriteProperty(const std::string &Property, const std::string &Value) override;
    std::optional<std::string> ReadProperty(const std::string &Property) const override;
    std::vector<std::string> PublishedProperties() const override;

private:
    void PictureChanged();

    std::unique_ptr<TPicture> picture_;
};
