/*
 * Keeps one owned graphic and a process-wide list that maps file extensions to graphic classes. A
 * load looks up the class, creates an instance, lets it read the file and only then swaps it in
 * for the current graphic. The held graphic's change and progress events are routed through the
 * virtual Changed and Progress to the picture's own handlers. Those routes capture the picture by
 * raw pointer, so a graphic must not fire them after its picture is gone.
 */
#include "platform/graphics/Picture.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"

namespace {

// Never destroyed, so that units finalised late can still unregister.
std::vector<TPicture::TFileFormat> &Registry()
{
    static auto *formats = new std::vector<TPicture::TFileFormat>{
        {"wmf", "Metafiles", TMetafile::ClassInfo()},
        {"emf", "Enhanced Metafiles", TMetafile::ClassInfo()},
        {"ico", "Icons", TIcon::ClassInfo()},
        {"cur", "Cursors", TIcon::ClassInfo()},
        {"bmp", "Bitmaps", TBitmap::ClassInfo()},
    };
    return *formats;
}

}  // namespace

TPicture::TPicture() = default;

TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Graphic)
{
    // The previous graphic is destroyed here, so pointers obtained earlier from Graphic() dangle.
    graphic_ = std::move(Graphic);
    if (graphic_) {
        graphic_->OnChange = [this](TObject *Sender) { Changed(Sender); };
        graphic_->OnProgress = ProgressRelay();
    }
    Changed(this);
}

int32_t TPicture::Width() const
{
    return graphic_ ? graphic_->Width() : 0;
}

int32_t TPicture::Height() const
{
    return graphic_ ? graphic_->Height() : 0;
}

void TPicture::LoadFromFile(const std::string &FileName)
{
    std::string ext = ExtractFileExt(FileName);
    // ExtractFileExt keeps the dot while registry keys have none: "Photo.BMP" gives ".BMP", then
    // "BMP", then "bmp".
    if (!ext.empty())
        ext.erase(0, 1);
    ext = LowerCase(ext);
    const TGraphicClass graphicClass = FindGraphicClassWithFileExt(ext);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(Format("拡張子 .%s の画像形式は処理できません", ext.c_str()));

    std::unique_ptr<TGraphic> graphic = CreateGraphic(graphicClass);
    if (!graphic)
        throw EInvalidGraphicOperation(Format("%s は画像のクラスとして生成できません", graphicClass->Name));
    // A load nobody hears reports to no one, so that a plug-in in a runner
    // is not kept waiting for the answers.
    if (OnProgress)
        graphic->OnProgress = ProgressRelay();
    // A graphic that raises is freed here; the displayed one stays.
    graphic->LoadFromFile(FileName);
    graphic_ = std::move(graphic);
    // Hooked up only after loading, so a Changed fired during the load, as TIcon does, is not
    // relayed and listeners get the single notification below.
    graphic_->OnChange = [this](TObject *Sender) { Changed(Sender); };
    // Set even if no handler was present during the load, so one assigned later still hears this
    // graphic.
    graphic_->OnProgress = ProgressRelay();
    Changed(this);
}

void TPicture::SaveToFile(const std::string &FileName)
{
    if (graphic_)
        graphic_->SaveToFile(FileName);
}

void TPicture::Changed(TObject *Sender)
{
    // Listeners receive the picture as sender, whereas Progress passes on the original sender.
    if (OnChange)
        OnChange(this);
}

TProgressEvent TPicture::ProgressRelay()
{
    return [this](TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect &R,
                  const std::string &Msg) { Progress(Sender, Stage, PercentDone, RedrawNow, R, Msg); };
}

void TPicture::Progress(TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                        const TRect &R, const std::string &Msg)
{
    if (OnProgress)
        OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TPicture::RegisterFileFormat(const std::string &AExtension, const std::string &ADescription,
                                  TGraphicClass AGraphicClass)
{
    // Refusing null here lets UnregisterGraphicClass dereference each entry's class unchecked.
    if (AGraphicClass == nullptr || !AGraphicClass->InheritsFrom(TGraphic::ClassInfo()))
        throw EInvalidGraphicOperation(
            Format("%s は画像のクラスではありません", AGraphicClass ? AGraphicClass->Name : "nil"));
    // Duplicates are kept: a second "bmp" entry hides the built-in one until its class is
    // unregistered.
    Registry().push_back(TFileFormat{LowerCase(AExtension), ADescription, AGraphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass AGraphicClass)
{
    if (AGraphicClass == nullptr)
        return;
    // Unregistering TMetafile drops both "wmf" and "emf"; passing TGraphic empties the list.
    std::erase_if(Registry(),
                  [&](const TFileFormat &F) { return F.GraphicClass->InheritsFrom(AGraphicClass); });
}

const std::vector<TPicture::TFileFormat> &TPicture::FileFormats()
{
    // This is the live list, so registering or unregistering while iterating over it invalidates
    // the iterators.
    return Registry();
}

TGraphicClass TPicture::FindGraphicClassWithFileExt(const std::string &Ext)
{
    const auto &formats = Registry();
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->Extension == Ext)
            return it->GraphicClass;
    return nullptr;
}
