// Arbitrary bytes as a plug-in's two result blocks, through TSPIGraphic:
// metrics, Draw, SaveToStream and ConvertTo. The scripted plug-in hands the
// blocks out as they stand. Input: two bytes giving the information block's
// length (little-endian), then the information block, then the pixel block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "decode/SPIGraphic.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "plugin/SPIModuleLoader.h"
#include "plugin/SPIs.h"

namespace {

TSPIs *Plugins()
{
    static std::unique_ptr<TSPIs> spis = [] {
        // In process, so that the sanitizers see the blocks the plug-in hands out.
        SetSPIModuleMode(TSPIModuleMode::mmInProcess);
        auto s = std::make_unique<TSPIs>(nullptr);
        s->SearchOptions = 0;
        s->MacBinary = false;
        s->Search(std::string(LUMORA_SCRIPTED_DIR) + "/scripted.spi");
        if (s->Count() != 1) {
            std::fprintf(stderr, "the scripted plug-in did not load from %s\n", LUMORA_SCRIPTED_DIR);
            std::abort();
        }
        return s;
    }();
    return spis.get();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Plugins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size < 2)
        return 0;
    const size_t infoSize = Data[0] | size_t{Data[1]} << 8;
    const std::string line = "SCRIPTED raw=" + std::to_string(infoSize) + "\n";
    TMemoryStream stream;
    stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    stream.WriteBuffer(Data + 2, static_cast<int64_t>(Size - 2));

    TSPIGraphic graphic;
    try {
        graphic.LoadFromStream(stream);
    } catch (const EInvalidGraphic &) {
        return 0;
    }
    const int32_t width = graphic.Width();
    const int32_t height = graphic.Height();
    if (graphic.Empty() || width <= 0 || height == 0)
        std::abort();
    graphic.IsFourBit();
    graphic.GetPalette();

    TCanvas canvas(8, 8);
    graphic.Draw(canvas, TRect{0, 0, 8, 8});
    graphic.Draw(canvas, TRect{-3, 5, 2, -4});

    TMemoryStream image;
    graphic.SaveToStream(image);
    try {
        std::unique_ptr<TGraphic> bitmap = graphic.ConvertTo(TBitmap::ClassInfo());
        TCanvas target(4, 4);
        bitmap->Draw(target, TRect{0, 0, 4, 4});
    } catch (const Exception &) {
        // The platform bitmap may refuse what it reads, such as a pixel whose
        // colour index lies past the table.
    }
    if (!graphic.Empty())
        std::abort();
    return 0;
}
