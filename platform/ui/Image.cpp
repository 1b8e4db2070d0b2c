/*
 * Shows a picture on a form, either fitted to the client area or at a chosen scale, turned by
 * quarters and scrolled. The view is described by the fit flag, scale, quarter turn and scroll
 * offsets; LayoutIn turns these and the room available into one layout, which painting, scroll
 * bars and zooming all use. Changes to picture, scale or turn go through ViewChanged, which
 * resizes the control and its form before the scroll offsets are clamped to the new room. Painting
 * draws enlargements directly and keeps a reduced copy of the picture for smaller views.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"
#include "platform/ui/Form.h"

namespace {

// The zoom steps, as photo viewers offer them.
constexpr double ZoomSteps[] = {0.02, 0.05, 0.1,  0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0,
                                1.5,  2.0,  3.0,  4.0,   6.0,     8.0,  12.0,    16.0, 24.0,  32.0};
// The limits are the ends of the table, which must stay in ascending order: ZoomIn takes the first
// larger step and ZoomOut the last smaller one.
constexpr double MinScale = ZoomSteps[0];
constexpr double MaxScale = ZoomSteps[std::size(ZoomSteps) - 1];

// The DIB a graphic draws from, when it has one.
bool DibOf(TGraphic *Graphic, TDibSource &S)
{
    auto *bitmap = dynamic_cast<TBitmap *>(Graphic);
    // An icon is drawn from the bitmap it holds and then passes the same checks.
    if (auto *icon = dynamic_cast<TIcon *>(Graphic); icon != nullptr)
        bitmap = icon->Bitmap();
    if (bitmap == nullptr || bitmap->Empty() || bitmap->BitmapInfo() == nullptr || bitmap->Bits() == nullptr)
        return false;
    return DescribeDib(bitmap->BitmapInfo(), bitmap->Bits(), S);
}

int32_t Scaled(int32_t Extent, double Scale)
{
    return static_cast<int32_t>(std::clamp<double>(std::lround(Extent * Scale), 1, INT32_MAX));
}

void Fill(const TPaintTarget &Target, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Color)
{
    Left = std::max(Left, Target.Area.Left);
    Top = std::max(Top, Target.Area.Top);
    Right = std::min(Right, Target.Area.Right);
    Bottom = std::min(Bottom, Target.Area.Bottom);
    for (int32_t y = Top; y < Bottom; ++y) {
        // Coordinates are those of the client area, while the raster begins at the corner of
        // Target.Area, so that corner is subtracted to find the pixel.
        uint32_t *row = Target.Raster.Pixels + int64_t{y - Target.Area.Top} * Target.Raster.Stride;
        std::fill(row + (Left - Target.Area.Left), row + (Right - Target.Area.Left), Color);
    }
}

} // namespace

// The callback holds a pointer to this image, so the picture must not report to it after the image
// is gone; the destructor unhooks it.
TImage::TImage(TComponent *AOwner) : TControl(AOwner), picture_(std::make_unique<TPicture>())
{
    picture_->OnChange = [this](TObject *) { PictureChanged(); };
}

TImage::~TImage()
{
    picture_->OnChange = nullptr;
}

// A new picture starts fitted, unscrolled and unturned. The reduced copy must be marked stale here
// because its other checks, size, turn and background, cannot tell two pictures of the same size
// apart.
void TImage::PictureChanged()
{
    // The block stays for the next reduction, most often of the same size.
    reducedValid_ = false;
    fit_ = true;
    scrollX_ = scrollY_ = 0;
    quarter_ = 0;
    ViewChanged();
}

// The order matters: the bounds are set first because the form measures them in Realign, and the
// scroll offsets are clamped last because Realign may change the client size they depend on.
void TImage::ViewChanged()
{
    if (AutoSize && picture_->Width() > 0 && picture_->Height() > 0) {
        SetBounds(Left(), Top(), ViewWidth(), ViewHeight());
        // Fit mode or not decides how the form shrinks, whatever the size.
        if (Parent() != nullptr)
            Parent()->Realign();
    }
    ClampScroll();
    Invalidate();
}

// An odd number of quarter turns swaps the sides: a 400x300 picture turned once is 300 wide, or
// 150 at scale 0.5. In fit mode this is the full size, and shrinking is left to the form and the
// layout.
int32_t TImage::ViewWidth() const
{
    const int32_t turned = quarter_ % 2 == 0 ? picture_->Width() : picture_->Height();
    return fit_ ? turned : Scaled(turned, scale_);
}

int32_t TImage::ViewHeight() const
{
    const int32_t turned = quarter_ % 2 == 0 ? picture_->Height() : picture_->Width();
    return fit_ ? turned : Scaled(turned, scale_);
}

// On a form the room is its client area rather than the control's own bounds, which describe the
// whole view and may be larger.
TImageLayout TImage::Layout() const
{
    TForm *form = Parent();
    if (form == nullptr)
        return LayoutIn(Width(), Height());
    return LayoutIn(form->ClientWidth(), form->ClientHeight());
}

TImageLayout TImage::LayoutIn(int32_t Width, int32_t Height) const
{
    TImageLayout l;
    const int32_t turnedWidth = std::max(quarter_ % 2 == 0 ? picture_->Width() : picture_->Height(), 0);
    const int32_t turnedHeight = std::max(quarter_ % 2 == 0 ? picture_->Height() : picture_->Width(), 0);
    l.PortWidth = Width;
    l.PortHeight = Height;
    // An empty picture gets a layout without a view, and the divisions below are not reached.
    if (turnedWidth == 0 || turnedHeight == 0)
        return l;
    if (fit_) {
        // Capped at 1, so fitting does not enlarge. A 4000x3000 picture in 1000x600 gets min(1,
        // 0.25, 0.2) = 0.2, a view of 800x600 with 100 pixels free on either side.
        const double scale = std::min({1.0, double(Width) / turnedWidth, double(Height) / turnedHeight});
        l.ViewWidth = std::min(Scaled(turnedWidth, scale), std::max(Width, 1));
        l.ViewHeight = std::min(Scaled(turnedHeight, scale), std::max(Height, 1));
    } else {
        l.ViewWidth = Scaled(turnedWidth, scale_);
        l.ViewHeight = Scaled(turnedHeight, scale_);
        // A bar takes room from the other direction, which may then need one too.
        const int32_t bar = Parent() != nullptr ? Parent()->Metrics().ScrollBarSize : 0;
        bool horizontal = false, vertical = false;
        // Two passes settle it. In 800x600 with bars of 16, a 790x700 view first needs just the
        // vertical bar; that leaves a width of 784, so the second pass adds the horizontal one.
        for (int pass = 0; pass < 2; ++pass) {
            horizontal = l.ViewWidth > Width - (vertical ? bar : 0);
            vertical = l.ViewHeight > Height - (horizontal ? bar : 0);
        }
        l.PortWidth = std::max(Width - (vertical ? bar : 0), 0);
        l.PortHeight = std::max(Height - (horizontal ? bar : 0), 0);
        // A visible bar means the view is larger than the port, so the upper bound of the clamp is
        // above 0.
        if (horizontal)
            l.Horizontal = {true, l.ViewWidth, l.PortWidth, std::clamp(scrollX_, 0, l.ViewWidth - l.PortWidth)};
        if (vertical)
            l.Vertical = {true, l.ViewHeight, l.PortHeight, std::clamp(scrollY_, 0, l.ViewHeight - l.PortHeight)};
    }
    // A scrolled direction starts left of or above the port by its position; one without a bar is
    // centred.
    l.Left = l.Horizontal.Visible ? -l.Horizontal.Position : (l.PortWidth - l.ViewWidth) / 2;
    l.Top = l.Vertical.Visible ? -l.Vertical.Position : (l.PortHeight - l.ViewHeight) / 2;
    return l;
}

// In fit mode the scale is worked back from the fitted width, 800 / 4000 = 0.2 for example.
// Without a picture it is 1, so callers can divide by it.
double TImage::Scale() const
{
    if (!fit_)
        return scale_;
    const TImageLayout l = Layout();
    const int32_t turnedWidth = quarter_ % 2 == 0 ? picture_->Width() : picture_->Height();
    return turnedWidth > 0 && l.ViewWidth > 0 ? double(l.ViewWidth) / turnedWidth : 1.0;
}

// Keeps the quarter turn; just the scale and the scroll offsets give way.
void TImage::SetFit()
{
    fit_ = true;
    scrollX_ = scrollY_ = 0;
    ViewChanged();
}

// Zooms about the middle of the visible port, as ZoomIn and ZoomOut do without an anchor.
void TImage::SetScale(double Value)
{
    const TImageLayout l = Layout();
    SetScale(Value, TPoint{l.PortWidth / 2, l.PortHeight / 2});
}

void TImage::SetScale(double Value, TPoint Anchor)
{
    // Layout and scale must be read before fit_ and scale_ change, as both depend on them.
    const TImageLayout before = Layout();
    const double old = Scale();
    fit_ = false;
    scale_ = std::clamp(Value, MinScale, MaxScale);
    // The picture's point under the anchor, in view pixels of the new scale.
    const double ratio = scale_ / old;
    // Keeps the point under the anchor where it is. With the anchor at 400, the view at -200 and
    // the scale going from 1 to 2, the point moves from 600 to 1200 in the view, and a scroll of
    // 800 puts it back at 400. Offsets out of range are corrected in ViewChanged.
    const double x = (Anchor.X - before.Left) * ratio, y = (Anchor.Y - before.Top) * ratio;
    scrollX_ = static_cast<int32_t>(std::lround(x - Anchor.X));
    scrollY_ = static_cast<int32_t>(std::lround(y - Anchor.Y));
    ViewChanged();
}

// The factor 1.001 lets a fitted scale that is off by pixel rounding count as the step itself:
// 1333 / 4000 = 0.33325 passes for 1/3, and the next step is 0.5. At the largest step nothing
// happens.
void TImage::ZoomIn(TPoint Anchor)
{
    const double now = Scale();
    for (double step : ZoomSteps)
        if (step > now * 1.001) {
            SetScale(step, Anchor);
            return;
        }
}

// Searches from the top down, so a fitted 0.2 goes to 1/6. The index is decremented within the
// test because an unsigned index cannot go below 0.
void TImage::ZoomOut(TPoint Anchor)
{
    const double now = Scale();
    for (size_t i = std::size(ZoomSteps); i-- > 0;)
        if (ZoomSteps[i] < now / 1.001) {
            SetScale(ZoomSteps[i], Anchor);
            return;
        }
}

void TImage::ZoomIn()
{
    const TImageLayout l = Layout();
    ZoomIn(TPoint{l.PortWidth / 2, l.PortHeight / 2});
}

void TImage::ZoomOut()
{
    const TImageLayout l = Layout();
    ZoomOut(TPoint{l.PortWidth / 2, l.PortHeight / 2});
}

// The second modulo keeps the result in 0..3 for negative turns: from 0, -1 gives -1 + 4 = 3. Fit
// mode and scale stay as they are.
void TImage::Rotate(int Quarters)
{
    quarter_ = ((quarter_ + Quarters) % 4 + 4) % 4;
    scrollX_ = scrollY_ = 0;
    ViewChanged();
}

// Adds in 64 bits so that a large step cannot overflow, then lets ClampScroll stop it at the end
// of the picture.
void TImage::ScrollBy(int32_t DX, int32_t DY)
{
    const int64_t x = int64_t{scrollX_} + DX, y = int64_t{scrollY_} + DY;
    scrollX_ = static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX));
    scrollY_ = static_cast<int32_t>(std::clamp<int64_t>(y, 0, INT32_MAX));
    ClampScroll();
    Invalidate();
}

void TImage::ScrollTo(TScrollBarKind Kind, int32_t Position)
{
    if (Kind == TScrollBarKind::sbHorizontal)
        scrollX_ = std::max(Position, 0);
    else
        scrollY_ = std::max(Position, 0);
    ClampScroll();
    Invalidate();
}

void TImage::GetScrollBars(TScrollBarInfo &Horizontal, TScrollBarInfo &Vertical) const
{
    const TImageLayout l = Layout();
    Horizontal = l.Horizontal;
    Vertical = l.Vertical;
}

// Writes the layout's limited positions back. Otherwise scrolling 500 pixels past the end would
// have to be undone by 500 before the picture moved again.
void TImage::ClampScroll()
{
    const TImageLayout l = Layout();
    scrollX_ = l.Horizontal.Visible ? l.Horizontal.Position : 0;
    scrollY_ = l.Vertical.Visible ? l.Vertical.Position : 0;
}

// Covers the whole target with picture and background and returns true in every case, which tells
// the form that nothing is left to fill.
bool TImage::Paint(const TPaintTarget &Target, uint32_t Background)
{
    const TImageLayout l = Layout();
    const int32_t left = std::max(l.Left, 0), top = std::max(l.Top, 0);
    const int32_t right = std::min(l.Left + l.ViewWidth, l.PortWidth);
    const int32_t bottom = std::min(l.Top + l.ViewHeight, l.PortHeight);
    // Stands for "beyond any edge"; Fill cuts it down to the target's area.
    const int32_t big = INT32_MAX / 2;
    if (right <= left || bottom <= top) {
        Fill(Target, -big, -big, big, big, Background);
        return true;
    }
    // Only around the picture: what it covers is drawn once, not filled first.
    Fill(Target, -big, -big, big, top, Background);
    Fill(Target, -big, bottom, big, big, Background);
    Fill(Target, -big, top, left, bottom, Background);
    Fill(Target, right, top, big, bottom, Background);
    TPaintTarget inner = Target;
    inner.Area = {std::max(left, Target.Area.Left), std::max(top, Target.Area.Top),
                  std::min(right, Target.Area.Right), std::min(bottom, Target.Area.Bottom)};
    if (inner.Area.Left >= inner.Area.Right || inner.Area.Top >= inner.Area.Bottom)
        return true;
    // The inner raster is a window into the same pixels: its start moves to the corner of the
    // inner area, while the stride stays that of the full target.
    inner.Raster.Pixels = Target.Raster.Pixels + int64_t{inner.Area.Top - Target.Area.Top} * Target.Raster.Stride +
                          (inner.Area.Left - Target.Area.Left);
    inner.Raster.Width = inner.Area.Right - inner.Area.Left;
    inner.Raster.Height = inner.Area.Bottom - inner.Area.Top;
    PaintPicture(inner, l, Background);
    return true;
}

void TImage::PaintPicture(const TPaintTarget &Target, const TImageLayout &Layout, uint32_t Background)
{
    TDibSource s;
    if (!DibOf(picture_->Graphic(), s)) {
        Fill(Target, Target.Area.Left, Target.Area.Top, Target.Area.Right, Target.Area.Bottom, Background);
        return;
    }
    // Where the target's corner lies within the view: a view at -200 painted from client column 0
    // starts at its column 200.
    const int64_t viewLeft = Target.Area.Left - Layout.Left, viewTop = Target.Area.Top - Layout.Top;
    // At full size or larger the visible part is drawn straight from the source, and the reduced
    // copy is given up to free its memory.
    if (Layout.ViewWidth >= TurnedWidth(s, quarter_)) {
        reduced_.reset();
        reducedCapacity_ = 0;
        reducedValid_ = false;
        DrawDibView(s, quarter_, Layout.ViewWidth, Layout.ViewHeight, viewLeft, viewTop, Background, Target.Raster);
        return;
    }
    // A reduction is made once for the whole view and kept. It writes every
    // pixel of its block, which is therefore not cleared first.
    if (!reducedValid_ || reducedWidth_ != Layout.ViewWidth || reducedHeight_ != Layout.ViewHeight ||
        reducedQuarter_ != quarter_ || reducedBackground_ != Background) {
        // Marked stale until the new copy and the values describing it are complete, so a
        // reduction that throws is not taken for a finished one.
        reducedValid_ = false;
        const size_t size = size_t(Layout.ViewWidth) * size_t(Layout.ViewHeight);
        if (size != reducedCapacity_) {
            reduced_.reset();
            reduced_ = std::make_unique_for_overwrite<uint32_t[]>(size);
            reducedCapacity_ = size;
        }
        ReduceDib(s, quarter_, Background,
                  TRasterTarget{reduced_.get(), Layout.ViewWidth, Layout.ViewWidth, Layout.ViewHeight});
        reducedWidth_ = Layout.ViewWidth;
        reducedHeight_ = Layout.ViewHeight;
        reducedQuarter_ = quarter_;
        reducedBackground_ = Background;
        reducedValid_ = true;
    }
    for (int32_t y = 0; y < Target.Raster.Height; ++y) {
        // The rows of the copy follow each other without gaps: with a width of 800, viewTop 10 and
        // viewLeft 200, the first pixel is at 10 * 800 + 200 = 8200.
        const uint32_t *from = reduced_.get() + (viewTop + y) * reducedWidth_ + viewLeft;
        std::copy_n(from, Target.Raster.Width, Target.Raster.Pixels + int64_t{y} * Target.Raster.Stride);
    }
}

const TPropertyTable &TImage::Properties() const
{
    static const TPropertyTable table = PropertiesOf<TImage>(
        TControl::Properties(),
        {
            {"AutoSize", TBooleanText(), &TImage::AutoSize},
            {"Picture.Data", &TImage::PictureData, &TImage::SetPictureData},
        });
    return table;
}

// The graphic's own stream format as bytes, or an empty string without a graphic.
std::optional<std::string> TImage::PictureData() const
{
    TGraphic *graphic = picture_->Graphic();
    if (graphic == nullptr)
        return std::string();
    TMemoryStream stream;
    graphic->SaveToStream(stream);
    return std::string(static_cast<const char *>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

bool TImage::SetPictureData(const std::string &Value)
{
    TMemoryStream stream;
    stream.WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
    // Writing leaves the position at the end, where the bitmap would find nothing to read.
    stream.SetPosition(0);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(stream);
    // The picture is replaced after the load has succeeded, so data that makes it throw leaves the
    // old one in place.
    picture_->SetGraphic(std::move(bitmap));
    return true;
}
