// A graphic that holds nothing and does nothing, for tests and benchmarks that
// need graphic classes to register, compare or refuse.
#pragma once

#include "platform/graphics/Graphic.h"

class TNullGraphic : public TGraphic {
    LUMORA_CLASS(TNullGraphic, TGraphic)
public:
    void Draw(TCanvas &, const TRect &) override {}
    bool GetEmpty() override { return true; }
    int32_t GetHeight() override { return 0; }
    int32_t GetWidth() override { return 0; }
    void LoadFromStream(TStream &) override {}
    void SaveToStream(TStream &) override {}

protected:
    void DoSetHeight(int32_t) override {}
    void DoSetWidth(int32_t) override {}
};
