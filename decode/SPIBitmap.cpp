/*
 * Loads a picture by trying two graphic classes in turn, the plug-in graphic and the bitmap's
 * native class, and takes over the first that succeeds. The load methods pick the order from the
 * file name, hand the tries a relayed progress handler and pass the result to AssignLoadedGraphic,
 * which converts a plug-in graphic to the native class first. Four-bit pictures have their palette
 * copied separately and set last, after the pixels are assigned. One closing progress report
 * follows each load, whether it worked or not.
 */
#include "decode/SPIBitmap.h"

#include "decode/PaletteHandle.h"
#include "decode/SPIGraphic.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TryFinally.h"

namespace {

// Never returns null. The Try functions call it outside their try blocks, so a class that cannot
// be created ends the whole load instead of just one attempt.
std::unique_ptr<TGraphic> NewGraphic(TGraphicClass GraphicClass)
{
    std::unique_ptr<TGraphic> graphic = CreateGraphic(GraphicClass);
    if (graphic == nullptr)
        throw EInvalidGraphicOperation(
            Format("Cannot create a graphic of class %s", GraphicClass != nullptr ? GraphicClass->Name : "none"));
    return graphic;
}

// Ignores case, so "a.bmp" counts as well. An empty name, as LoadFromStream passes, gives false
// and the plug-ins go first.
bool IsNativeFirst(const std::string &FileName)
{
    return UpperCase(ExtractFileExt(FileName)) == ".BMP";
}

} // namespace

// Each try gets a new graphic, so nothing half loaded carries over to the second. Null means that
// both failed; their exceptions, a cancelling EAbort included, are not passed on.
std::unique_ptr<TGraphic> TryLoadFromFile(TGraphicClass PluginClass, const std::string &FileName,
                                          TGraphicClass NativeClass, bool NativeFirst, const TProgressEvent &Handler)
{
    const TGraphicClass order[2] = {NativeFirst ? NativeClass : PluginClass, NativeFirst ? PluginClass : NativeClass};
    for (TGraphicClass graphicClass : order) {
        std::unique_ptr<TGraphic> graphic = NewGraphic(graphicClass);
        try {
            graphic->OnProgress = Handler;
            graphic->LoadFromFile(FileName);
            return graphic;
        } catch (...) {
            // A try's own failure only ends that try.
        }
    }
    return nullptr;
}

std::unique_ptr<TGraphic> TryLoadFromStream(TGraphicClass PluginClass, TStream &Stream, const std::string &FileName,
                                            TGraphicClass NativeClass, bool NativeFirst,
                                            const TProgressEvent &Handler)
{
    const TGraphicClass order[2] = {NativeFirst ? NativeClass : PluginClass, NativeFirst ? PluginClass : NativeClass};
    const int64_t position = Stream.Position();
    for (TGraphicClass graphicClass : order) {
        std::unique_ptr<TGraphic> graphic = NewGraphic(graphicClass);
        try {
            graphic->OnProgress = Handler;
            // Only the plug-in graphic can use the name, from which its candidates are chosen by
            // extension; the native class reads the stream alone.
            if (graphicClass == PluginClass && graphic->InheritsFrom(TSPIGraphic::ClassInfo()))
                static_cast<TSPIGraphic &>(*graphic).LoadFromStreamWithName(Stream, FileName);
            else
                graphic->LoadFromStream(Stream);
            return graphic;
        } catch (...) {
            // The failed try may have read part of the stream. Going back lets the second start
            // where the first did, and after two failures leaves the caller's position as it was.
            Stream.SetPosition(position);
        }
    }
    return nullptr;
}

// Converts through a saved image in memory, so Source must save a format that GraphicClass can
// load.
std::unique_ptr<TGraphic> CopyGraphicAs(TGraphic &Source, TGraphicClass GraphicClass)
{
    std::unique_ptr<TGraphic> result = NewGraphic(GraphicClass);
    TMemoryStream image;
    Source.SaveToStream(image);
    // Saving leaves the position at the end of the image; without the rewind the load would find
    // no data.
    image.SetPosition(0);
    result->LoadFromStream(image);
    return result;
}

// The handler captures this, so a copy of it must not be called after the bitmap is gone.
TSPIBitmap::TSPIBitmap()
    : onLoadFromStreamWithName_([this](TStream &Stream, const std::string &FileName) {
          LoadFromStreamWithName(Stream, FileName);
      })
{
}

TProgressEvent TSPIBitmap::Relay()
{
    // A load nobody hears reports to no one, so that a plug-in in a runner
    // is not kept waiting for the answers.
    if (!OnProgress)
        return {};
    return [this](TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect &R,
                  const std::string &Msg) { RelayProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg); };
}

void TSPIBitmap::RelayProgress(TObject *, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                               const TRect &R, const std::string &Msg)
{
    // Each try ends with its own psEnding, perhaps after a failure. Listeners get just the one
    // from ReportLoaded, when the bitmap has its final size.
    if (Stage == TProgressStage::psEnding)
        return;
    Progress(this, Stage, PercentDone, RedrawNow, R, Msg);
}

void TSPIBitmap::ReportLoaded()
{
    Progress(this, TProgressStage::psEnding, 100, true, TRect{0, 0, Width(), Height()}, "Loaded Graphic");
}

void TSPIBitmap::LoadFromFile(const std::string &FileName)
{
    // The closing report is in the finally part, so it is sent even when AssignLoadedGraphic
    // throws because nothing could decode.
    TryFinally([&] {
        const bool nativeFirst = IsNativeFirst(FileName);
        AssignLoadedGraphic(TryLoadFromFile(TSPIGraphic::ClassInfo(), FileName, NativeClass(), nativeFirst, Relay()));
    }, [this] { ReportLoaded(); });
}

void TSPIBitmap::LoadFromStream(TStream &Stream)
{
    LoadFromStreamWithName(Stream, std::string());
}

void TSPIBitmap::LoadFromStreamWithName(TStream &Stream, const std::string &FileName)
{
    TryFinally([&] {
        const bool nativeFirst = IsNativeFirst(FileName);
        AssignLoadedGraphic(
            TryLoadFromStream(TSPIGraphic::ClassInfo(), Stream, FileName, NativeClass(), nativeFirst, Relay()));
    }, [this] { ReportLoaded(); });
}

void TSPIBitmap::AssignLoadedGraphic(std::unique_ptr<TGraphic> Graphic)
{
    if (Graphic == nullptr)
        throw EInvalidGraphic("Susie Plugins could not decode");
    if (!Graphic->InheritsFrom(TSPIGraphic::ClassInfo())) {
        Assign(Graphic.get());
        return;
    }
    auto &graphic = static_cast<TSPIGraphic &>(*Graphic);
    // Taken before the conversion, which releases the graphic's palette.
    TPaletteHandle palette;
    if (graphic.IsFourBit())
        palette.reset(CopyPalette(graphic.GetPalette()));
    std::unique_ptr<TGraphic> native = graphic.ConvertTo(NativeClass());
    Assign(native.get());
    native.reset();
    // Set after Assign, which replaces the bitmap's contents. The release passes ownership on, so
    // the handle does not delete a palette in use.
    if (palette != nullptr)
        SetPalette(palette.release());
}

// Unlike AssignLoadedGraphic, this works on a graphic that the caller keeps, so it copies through
// CopyGraphicAs instead of using ConvertTo. The source's palette can therefore still be read
// afterwards. Other sources, null included, go straight to TBitmap.
void TSPIBitmap::Assign(TObject *Source)
{
    if (Source == nullptr || !Source->InheritsFrom(TSPIGraphic::ClassInfo())) {
        TBitmap::Assign(Source);
        return;
    }
    auto &source = static_cast<TSPIGraphic &>(*Source);
    std::unique_ptr<TGraphic> native = CopyGraphicAs(source, NativeClass());
    TBitmap::Assign(native.get());
    native.reset();
    if (source.IsFourBit()) {
        TPaletteHandle palette(CopyPalette(source.GetPalette()));
        if (palette != nullptr)
            SetPalette(palette.release());
    }
}
