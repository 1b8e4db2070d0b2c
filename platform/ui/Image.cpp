#include "platform/ui/Image.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Text.h"
#include "platform/ui/PropertyText.h"

TImage::TImage(TComponent *AOwner) : TControl(AOwner), picture_(std::make_unique<TPicture>())
{
    picture_->OnChange = [this](TObject *) { PictureChanged(); };
}

TImage::~TImage()
{
    picture_->OnChange = nullptr;
}

void TImage::PictureChanged()
{
    if (AutoSize && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    Invalidate();
}

void TImage::Paint(TCanvas &Canvas)
{
    TGraphic *graphic = picture_->Graphic();
    if (graphic == nullptr || graphic->Empty())
        return;
    TRect r{Left(), Top(), Left() + graphic->Width(), Top() + graphic->Height()};
    graphic->Draw(Canvas, r);
}

bool TImage::WriteProperty(const std::string &Property, const std::string &Value)
{
    if (SameText(Property, "Picture.Data")) {
        TMemoryStream stream;
        stream.WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
        stream.SetPosition(0);
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->LoadFromStream(stream);
        picture_->SetGraphic(std::move(bitmap));
        return true;
    }
    if (SameText(Property, "AutoSize"))
        return PropertyBoolean(Value, AutoSize);
    return TControl::WriteProperty(Property, Value);
}

std::optional<std::string> TImage::ReadProperty(const std::string &Property) const
{
    if (SameText(Property, "AutoSize"))
        return BooleanText(AutoSize);
    return TControl::ReadProperty(Property);
}

std::vector<std::string> TImage::PublishedProperties() const
{
    std::vector<std::string> names = TControl::PublishedProperties();
    names.insert(names.end(), {"AutoSize", "Picture.Data"});
    return names;
}
