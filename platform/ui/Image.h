// TImage: a picture and the view that shows it. With AutoSize it takes the
// size of every newly loaded picture that has both extents (turned and
// zoomed as the view shows it), and the form follows. It shows the picture
// in its form's client area: whole and centred in fit mode (scaled down when
// the area is smaller), else at the view's scale, centred where it is
// smaller than the area and scrolled where it is larger. The view never
// changes the picture; a newly loaded picture is shown whole and unturned.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/Picture.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Control.h"

// Where the view lies in the client area and what the scroll bars show.
struct TImageLayout {
    int32_t ViewWidth = 0, ViewHeight = 0;
    int32_t Left = 0, Top = 0;
    // The client area less the scroll bars.
    int32_t PortWidth = 0, PortHeight = 0;
    TScrollBarInfo Horizontal, Vertical;
};

class TImage : public TControl {
    LUMORA_CLASS(TImage, TControl)
public:
    explicit TImage(TComponent *AOwner);
    ~TImage() override;

    TPicture &Picture() const { return *picture_; }
    bool AutoSize = false;

    // Fit mode: the whole picture, scaled down to the area when larger.
    bool Fit() const { return fit_; }
    void SetFit();
    // The scale shown now; in fit mode the one that fits.
    double Scale() const;
    // Zooms to Value, keeping the picture's point under Anchor (client
    // coordinates) where it is, as far as the scroll range allows.
    void SetScale(double Value, TPoint Anchor);
    void SetScale(double Value);
    // The next step of the zoom table above or below the scale shown.
    void ZoomIn(TPoint Anchor);
    void ZoomOut(TPoint Anchor);
    void ZoomIn();
    void ZoomOut();
    // Clockwise quarter turns, 0 to 3.
    int Quarter() const { return quarter_; }
    void Rotate(int Quarters);
    void ScrollBy(int32_t DX, int32_t DY);
    void ScrollTo(TScrollBarKind Kind, int32_t Position) override;
    bool ScalesToFit() const override { return fit_; }
    void GetScrollBars(TScrollBarInfo &Horizontal, TScrollBarInfo &Vertical) const override;

    // The picture turned, and scaled unless in fit mode: what auto-size asks for.
    int32_t ViewWidth() const;
    int32_t ViewHeight() const;
    TImageLayout Layout() const;

    bool Paint(const TPaintTarget &Target, uint32_t Background) override;

    const TPropertyTable &Properties() const override;

private:
    // "Picture.Data": a BMP file image, as a stored description holds it.
    std::optional<std::string> PictureData() const;
    bool SetPictureData(const std::string &Value);
    void PictureChanged();
    void ViewChanged();
    void ClampScroll();
    TImageLayout LayoutIn(int32_t Width, int32_t Height) const;
    void PaintPicture(const TPaintTarget &Target, const TImageLayout &Layout, uint32_t Background);

    std::unique_ptr<TPicture> picture_;
    bool fit_ = true;
    double scale_ = 1.0;
    int quarter_ = 0;
    int32_t scrollX_ = 0, scrollY_ = 0;
    // The reduced view, made once per picture, turn and size; its block is
    // kept for the next picture.
    std::unique_ptr<uint32_t[]> reduced_;
    size_t reducedCapacity_ = 0;
    bool reducedValid_ = false;
    int32_t reducedWidth_ = 0, reducedHeight_ = 0;
    int reducedQuarter_ = -1;
    uint32_t reducedBackground_ = 0;
};
