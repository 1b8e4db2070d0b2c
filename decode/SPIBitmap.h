// TSPIBitmap: the graphic class the picture-format registry creates for every
// plug-in extension. It tries the native bitmap class and TSPIGraphic, in the
// order that a ".BMP" extension decides, and becomes the picture that loads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Bitmap.h"

class TSPIGraphic;

using TSPILoadFromStreamWithNameEvent = std::function<void(TStream &Stream, const std::string &FileName)>;

class TSPIBitmap : public TBitmap {
    LUMORA_CREATABLE_CLASS(TSPIBitmap, TBitmap)
public:
    TSPIBitmap();

    // Takes a TSPIGraphic's picture besides what TBitmap takes.
    void Assign(TObject *Source) override;
    // Raise EInvalidGraphic "Susie Plugins could not decode" when neither try
    // loads; the previous picture stays.
    void LoadFromFile(const std::string &FileName) override;
    void LoadFromStream(TStream &Stream) override;

    // Takes ownership of what a try produced (or of none) and becomes it.
    virtual void AssignLoadedGraphic(std::unique_ptr<TGraphic> Graphic);
    // The name only orders the tries and chooses the plug-ins.
    virtual void LoadFromStreamWithName(TStream &Stream, const std::string &FileName);

    // Always this object's own LoadFromStreamWithName; writing is ignored.
    const TSPILoadFromStreamWithNameEvent &OnLoadFromStreamWithName() const { return onLoadFromStreamWithName_; }
    void SetOnLoadFromStreamWithName(const TSPILoadFromStreamWithNameEvent &) {}

    // The OnProgress of every try: passes on all but the ending reports.
    void RelayProgress(TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect &R,
                       const std::string &Msg);

private:
    TGraphicClass NativeClass() const { return ClassType()->Parent; }
    // Passes the loading graphic's reports on; empty when no handler is set.
    TProgressEvent Relay();
    void ReportLoaded();

    TSPILoadFromStreamWithNameEvent onLoadFromStreamWithName_;
};

// The loaded graphic of the first class (native or PluginClass, as NativeFirst
// orders them) whose load does not raise; none when both raise.
std::unique_ptr<TGraphic> TryLoadFromFile(TGraphicClass PluginClass, const std::string &FileName,
                                          TGraphicClass NativeClass, bool NativeFirst, const TProgressEvent &Handler);
// The same for a stream, whose position is restored after every failed try.
std::unique_ptr<TGraphic> TryLoadFromStream(TGraphicClass PluginClass, TStream &Stream, const std::string &FileName,
                                            TGraphicClass NativeClass, bool NativeFirst,
                                            const TProgressEvent &Handler);
// A new GraphicClass instance holding Source's picture; Source is unchanged.
std::unique_ptr<TGraphic> CopyGraphicAs(TGraphic &Source, TGraphicClass GraphicClass);
