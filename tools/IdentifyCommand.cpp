#include "tools/IdentifyCommand.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/rtl/Text.h"
#include "tools/InputPicture.h"
#include "tools/Lines.h"
#include "tools/PipeStream.h"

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
    std::ifstream file(Input, std::ios::binary);
    if (file)
        file.read(head.data(), static_cast<std::streamsize>(head.size()));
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

struct TProbe {
    TInSPI *Plugin;
    std::array<int32_t, Offsets.size()> Supported;
};

} // namespace

int RunIdentify(THost &Host, const std::string &Input)
{
    Host.Search("*.spi");
    TSPIs &spis = Host.SPIs();
    // Standard input is an unnamed stream, as convert decodes it.
    std::unique_ptr<TPipeStream> stdinStream;
    if (Input == "-")
        stdinStream = std::make_unique<TPipeStream>(stdin, MaxInputSize);
    const std::string name = stdinStream ? std::string() : Input;

    std::vector<TSPI *> candidates;
    spis.GetSupportedSPIs({TInSPI::ClassInfo()}, name, candidates);
    const THead head = stdinStream ? ReadHead(*stdinStream) : ReadHead(Input);
    std::vector<TProbe> probes;
    std::string out;
    for (TSPI *spi : candidates) {
        TProbe probe{static_cast<TInSPI *>(spi), {}};
        for (size_t k = 0; k < Offsets.size(); ++k) {
            probe.Supported[k] = probe.Plugin->IsSupported(name.c_str(), head.data() + Offsets[k]);
            out += Line({spi->FileName(), std::to_string(Offsets[k]), std::to_string(probe.Supported[k])});
        }
        probes.push_back(probe);
    }
    Put(stdout, out);
    std::fflush(stdout);

    // The decode announces each attempt, plug-in by plug-in and offset by
    // offset; the last announcement names the attempt that decoded.
    int announcements = 0;
    TProgressEvent count = [&](TObject *, TProgressStage Stage, uint8_t, bool, const TRect &, const std::string &Msg) {
        if (Stage == TProgressStage::psRunning && Msg.compare(0, Announcement.size(), Announcement) == 0)
            ++announcements;
    };
    std::unique_ptr<TInputPicture> picture = stdinStream ? std::make_unique<TInputPicture>(*stdinStream, count)
                                                         : std::make_unique<TInputPicture>(Input, count);
    TBitmap &bitmap = picture->Bitmap();
    const BITMAPINFO *info = bitmap.BitmapInfo();

    const int attempts = spis.MacBinary ? 2 : 1;
    std::string decoder;
    if (announcements > 0) {
        const size_t attempt = static_cast<size_t>(announcements - 1);
        const size_t index = attempt / attempts;
        const size_t offset = attempt % attempts;
        // An attempt whose plug-in refused the head did nothing: the
        // platform's own bitmap class read the picture after the plug-ins.
        const bool refused = index < probes.size() && probes[index].Supported[offset] == 0;
        if (index < candidates.size() && !refused)
            decoder = candidates[index]->FileName();
    }
    const int32_t height = info != nullptr ? info->bmiHeader.biHeight : 0;
    Put(stdout, Line({"picture", std::to_string(info != nullptr ? info->bmiHeader.biWidth : 0),
                      std::to_string(height < 0 ? -static_cast<int64_t>(height) : height),
                      std::to_string(info != nullptr ? info->bmiHeader.biBitCount : 0), decoder}));
    return 0;
}
