// TMetafile: Windows and enhanced metafiles. They are registered as the
// platform registers them, but there is no renderer behind them here: every
// load raises EInvalidGraphic saying why.
#pragma once

#include "platform/graphics/Graphic.h"

class TMetafile : public TGraphic {
    LUMORA_CREATABLE_CLASS(TMetafile, TGraphic)
public:
    void Draw(TCanvas &Canvas, const TRect &Rect) override {}
    bool GetEmpty() override { return true; }
    int32_t GetHeight() override { return 0; }
    int32_t GetWidth() override { return 0; }

    void LoadFromStream(TStream &Stream) override;
    // An empty metafile writes nothing.
    void SaveToStream(TStream &Stream) override {}

protected:
    void DoSetHeight(int32_t Value) override {}
    void DoSetWidth(int32_t Value) override {}
};
