// TGraphic: the abstract picture of the graphic framework, its progress and
// change notifications, and graphic classes as values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Stream.h"
#include "platform/graphics/Gdi.h"

LUMORA_EXCEPTION(EInvalidGraphic, Exception);
LUMORA_EXCEPTION(EInvalidGraphicOperation, Exception);
LUMORA_EXCEPTION(EConvertError, Exception);

class TCanvas;

enum class TProgressStage : uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };

using TNotifyEvent = std::function<void(TObject *Sender)>;
using TProgressEvent = std::function<void(TObject *Sender, TProgressStage Stage, uint8_t PercentDone,
                                          bool RedrawNow, const TRect &R, const std::string &Msg)>;

// A reference to a graphic class (TGraphic or a class derived from it), or none.
using TGraphicClass = TClass;

class TGraphic : public TObject {
    LUMORA_CLASS(TGraphic, TObject)
public:
    TGraphic() = default;

    int32_t Width() { return GetWidth(); }
    int32_t Height() { return GetHeight(); }
    bool Empty() { return GetEmpty(); }
    HPALETTE Palette() { return GetPalette(); }
    void SetWidth(int32_t Value) { DoSetWidth(Value); }
    void SetHeight(int32_t Value) { DoSetHeight(Value); }
    void SetPalette(HPALETTE Value) { DoSetPalette(Value); }

    bool Modified() const { return modified_; }
    void SetModified(bool Value);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    virtual void Draw(TCanvas &Canvas, const TRect &Rect) = 0;
    virtual bool GetEmpty() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetWidth() = 0;
    virtual HPALETTE GetPalette() { return nullptr; }

    // Opens the file for reading, denying others write access, and calls
    // LoadFromStream.
    virtual void LoadFromFile(const std::string &FileName);
    // Creates the file and calls SaveToStream.
    virtual void SaveToFile(const std::string &FileName);
    virtual void LoadFromStream(TStream &Stream) = 0;
    virtual void SaveToStream(TStream &Stream) = 0;
    virtual void LoadFromClipboardFormat(uint16_t Format, uintptr_t Data, HPALETTE Palette);
    virtual void SaveToClipboardFormat(uint16_t &Format, uintptr_t &Data, HPALETTE &Palette);

    // Takes over Source's picture; raises EConvertError for what it cannot take.
    virtual void Assign(TObject *Source);

    // Sets the modified mark and fires OnChange.
    virtual void Changed(TObject *Sender);
    // Calls OnProgress when one is set.
    virtual void Progress(TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                          const TRect &R, const std::string &Msg);

protected:
    virtual void DoSetHeight(int32_t Value) = 0;
    virtual void DoSetWidth(int32_t Value) = 0;
    // The platform's graphic ignores the value.
    virtual void DoSetPalette(HPALETTE Value) {}

private:
    bool modified_ = false;
};

// Creates an instance of a graphic class through its virtual constructor.
std::unique_ptr<TGraphic> CreateGraphic(TGraphicClass GraphicClass);
