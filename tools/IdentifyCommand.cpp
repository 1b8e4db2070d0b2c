#include "tools/IdentifyCommand.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "decode/SPIGraphic.h"
#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Stream.h"
#include "tools/DamageReport.h"
#include "tools/AttemptLog.h"
#include "tools/InputPicture.h"
#include "tools/Lines.h"

namespace {

// As a decode reads it: the data's first bytes, zero-filled, so that 2048
// bytes follow either offset.
constexpr size_t HeadSize = 2176;
constexpr std::array<int, 2> Offsets = {0, 128};
const std::string Announcement = "Loading by [";

using THead = std::array<char, HeadSize>;

// A file that cannot be read leaves the head zero, as in a decode.
THead ReadHead(const std::string &Input)
{
    THead head{};
    try {
        TFileStream file(Input, fmOpenRead | fmShareDenyNone);
        file.Read(head.data(), static_cast<int64_t>(head.size()));
    } catch (const EStreamError &) {
    }
    return head;
}

THead ReadHead(TStream &Stream)
{
    THead head{};
    Stream.SetPosition(0);
    Stream.Read(head.data(), static_cast<int64_t>(head.size()));
    Stream.SetPosition(0);
    return head;
}

// The data, from a file by its name or from standard input as a stream.
struct TData {
    std::string Input;
    std::unique_ptr<TStream> Stream;

    std::string Name() const { return Stream ? std::string() : Input; }
};

// Counts the decode's "Loading by [...]" reports: one per attempt, plug-in by
// plug-in and offset by offset, so the last one names the attempt that ended it.
class TAttemptCounter {
public:
    TProgressEvent Handler()
    {
        return [this](TObject *, TProgressStage Stage, uint8_t, bool, const TRect &, const std::string &Msg) {
            if (Stage == TProgressStage::psRunning && Msg.compare(0, Announcement.size(), Announcement) == 0)
                ++count_;
        };
    }
    int Count() const { return count_; }

private:
    int count_ = 0;
};

bool NativeClassReads(const TData &Data)
{
    TBitmap bitmap;
    try {
        if (Data.Stream) {
            Data.Stream->SetPosition(0);
            bitmap.LoadFromStream(*Data.Stream);
        } else {
            bitmap.LoadFromFile(Data.Input);
        }
        return true;
    } catch (const Exception &) {
        return false;
    }
}

// The attempts of the plug-in route alone, or 0 when it decodes nothing.
int PluginRouteAttempts(const TData &Data)
{
    TAttemptCounter counter;
    TSPIGraphic graphic;
    graphic.OnProgress = counter.Handler();
    try {
        if (Data.Stream) {
            Data.Stream->SetPosition(0);
            graphic.LoadFromStreamWithName(*Data.Stream, "");
        } else {
            graphic.LoadFromFile(Data.Input);
        }
    } catch (const Exception &) {
        return 0;
    }
    return counter.Count();
}

} // namespace

int RunIdentify(THost &Host, const std::string &Input)
{
    Host.Search("*.spi");
    TSPIs &spis = Host.SPIs();
    TData data{Input, nullptr};
    // Standard input is an unnamed stream, as convert decodes it.
    if (Input == "-")
        data.Stream = ReadStandardInput();
    const std::string name = data.Name();

    std::vector<TSPI *> candidates;
    spis.GetSupportedSPIs({TInSPI::ClassInfo()}, name, candidates);
    const THead head = data.Stream ? ReadHead(*data.Stream) : ReadHead(Input);
    std::vector<std::array<int32_t, Offsets.size()>> supported;
    std::string out;
    for (TSPI *spi : candidates) {
        auto &answers = supported.emplace_back();
        for (size_t k = 0; k < Offsets.size(); ++k) {
            answers[k] = static_cast<TInSPI *>(spi)->IsSupported(name.c_str(), head.data() + Offsets[k]);
            out += Line({spi->FileName(), std::to_string(Offsets[k]), std::to_string(answers[k])});
        }
    }
    Put(stdout, out);
    std::fflush(stdout);

    TAttemptCounter counter;
    std::unique_ptr<TInputPicture> picture;
    TAttemptLog log(spis);
    try {
        if (data.Stream)
            picture = std::make_unique<TInputPicture>(*data.Stream, counter.Handler());
        else
            picture = std::make_unique<TInputPicture>(Input, counter.Handler());
    } catch (...) {
        Put(stdout, log.Records());
        throw;
    }
    // The decodes below only tell which route read the picture.
    log.Stop();
    Put(stdout, log.Records());
    // An icon or a metafile has no DIB: its size, and no bit count.
    TGraphic &graphic = picture->Graphic();
    const BITMAPINFO *info =
        graphic.InheritsFrom(TBitmap::ClassInfo()) ? static_cast<TBitmap &>(graphic).BitmapInfo() : nullptr;

    // The last attempt decoded unless its plug-in refused the head or the
    // tries went on to the platform's own class; when both that class and
    // the plug-ins could read the data, the plug-in route alone tells.
    const size_t attempts = spis.MacBinary ? 2 : 1;
    int last = counter.Count();
    if (last > 0) {
        const size_t index = static_cast<size_t>(last - 1) / attempts;
        const size_t offset = static_cast<size_t>(last - 1) % attempts;
        if (index >= candidates.size() || supported[index][offset] == 0)
            last = 0;
        else if (NativeClassReads(data))
            last = PluginRouteAttempts(data);
    }
    std::string decoder;
    if (last > 0 && static_cast<size_t>(last - 1) / attempts < candidates.size())
        decoder = candidates[static_cast<size_t>(last - 1) / attempts]->FileName();

    const int64_t width = info != nullptr ? info->bmiHeader.biWidth : graphic.Width();
    const int64_t height = info != nullptr ? info->bmiHeader.biHeight : graphic.Height();
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height < 0 ? -height : height);
    const std::string bits = std::to_string(info != nullptr ? info->bmiHeader.biBitCount : 0);
    if (!decoder.empty() && PluginFoundDamage(spis, Input, data.Stream.get()))
        Put(stdout, Line({"picture", w, h, bits, decoder, "damaged"}));
    else
        Put(stdout, Line({"picture", w, h, bits, decoder}));
    return 0;
}
