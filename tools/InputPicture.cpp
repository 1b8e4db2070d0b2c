/*
 * Loads a picture from a named file, from standard input or from a caller's stream, and hands it
 * out as a graphic or as a bitmap. A named file ends up in picture_, while both stream routes go
 * through LoadFromStream into bitmap_. Graphic returns whichever of the two is set, and Bitmap
 * narrows that result by its class.
 */
#include "tools/InputPicture.h"

#include <cstdio>

#include "decode/SPIBitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/kernel/Terminal.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "tools/PipeStream.h"
#include "tools/ToolError.h"

std::unique_ptr<TStream> ReadStandardInput()
{
    if (IsTerminal(stdin))
        throw EUsageError("standard input is a terminal: name an INPUT file, or pipe one in");
    // Must come before the first read: in text mode Windows would translate line ends and take a
    // Ctrl-Z byte for the end of the data.
    UseBinaryMode(stdin);
    return std::make_unique<TPipeStream>(stdin, 0x7FFFFFFF);
}

TInputPicture::TInputPicture(const std::string &Input, const TProgressEvent &OnProgress)
{
    if (Input == "-") {
        // Kept as a member so that Stream can still hand out the data after the load.
        input_ = ReadStandardInput();
        LoadFromStream(*input_, OnProgress);
        return;
    }
    // A file that is missing, unreadable or a folder gets the platform's
    // message for it, not the plug-ins' "could not decode".
    { TFileStream probe(Input, fmOpenRead | fmShareDenyNone); }
    auto picture = std::make_unique<TPicture>();
    picture->OnProgress = OnProgress;
    picture->LoadFromFile(Input);
    picture_ = std::move(picture);
}

TInputPicture::TInputPicture(TStream &Stream, const TProgressEvent &OnProgress)
{
    LoadFromStream(Stream, OnProgress);
}

TInputPicture::~TInputPicture() = default;

void TInputPicture::LoadFromStream(TStream &Stream, const TProgressEvent &OnProgress)
{
    auto bitmap = std::make_unique<TSPIBitmap>();
    bitmap->OnProgress = OnProgress;
    bitmap->LoadFromStream(Stream);
    bitmap_ = std::move(bitmap);
}

TGraphic &TInputPicture::Graphic() const
{
    TGraphic *graphic = bitmap_ ? bitmap_.get() : picture_->Graphic();
    if (graphic == nullptr)
        throw EToolError("The picture is empty");
    return *graphic;
}

TBitmap &TInputPicture::Bitmap() const
{
    TGraphic &graphic = Graphic();
    // An icon converts as the entry the viewer shows.
    if (graphic.InheritsFrom(TIcon::ClassInfo()) && static_cast<TIcon &>(graphic).Bitmap() != nullptr)
        return *static_cast<TIcon &>(graphic).Bitmap();
    // An icon that has no bitmap falls through to this test as well.
    if (!graphic.InheritsFrom(TBitmap::ClassInfo()))
        throw EToolError(Format("A picture of class %s is not a bitmap", graphic.ClassName()));
    return static_cast<TBitmap &>(graphic);
}
