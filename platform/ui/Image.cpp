#include "platform/ui/Image.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/PropertyText.h"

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
    stream.SetPosition(0);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(stream);
    picture_->SetGraphic(std::move(bitmap));
    return true;
}
