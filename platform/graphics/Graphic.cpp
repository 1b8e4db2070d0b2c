/*
 * Default behaviour shared by graphics: file loading and saving go through the stream methods,
 * while clipboard transfer and assignment throw unless a derived class overrides them. Changes and
 * progress are passed on to optional handlers.
 */
#include "platform/graphics/Graphic.h"

#include "platform/rtl/Text.h"

// Setting true goes through Changed and so also notifies OnChange; clearing the flag is silent.
void TGraphic::SetModified(bool Value)
{
    if (Value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::LoadFromFile(const std::string &FileName)
{
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string &FileName)
{
    // The picture is encoded before the file is created, so a graphic that
    // cannot save itself never truncates the file it was asked to replace.
    TMemoryStream image;
    SaveToStream(image);
    TFileStream file(FileName, fmCreate);
    image.SaveToStream(file);
}

void TGraphic::LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette)
{
    throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(uint16_t &Format, uintptr_t &Data, HPALETTE &Palette)
{
    throw EInvalidGraphic("Unsupported clipboard format");
}

// Reaching this means no conversion was found; a null Source is named "nil" in the message instead
// of being dereferenced.
void TGraphic::Assign(TObject *Source)
{
    throw EConvertError(::Format("%s を %s に代入できません", Source != nullptr ? Source->ClassName() : "nil",
                                 ClassName()));
}

// The flag is set before the handler runs, so OnChange already sees the graphic as modified. The
// handler is given this graphic, not Sender.
void TGraphic::Changed(TObject *Sender)
{
    modified_ = true;
    if (OnChange)
        OnChange(this);
}

void TGraphic::Progress(TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                        const TRect &R, const std::string &Msg)
{
    if (OnProgress)
        OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

std::unique_ptr<TGraphic> CreateGraphic(TGraphicClass GraphicClass)
{
    return CreateInstance<TGraphic>(GraphicClass);
}
