// Arbitrary bytes as what a plug-in runner sends: read as frames off a real
// channel, and every frame through each of the host's answer readers, which
// must refuse what is out of protocol and leak no handle of local memory.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugin/RunnerAnswers.h"

namespace {

// What a socket pair holds without a reader; more would block the writer.
constexpr size_t kMaxInput = 64 * 1024;

template <class F> void Try(const runner::TFrame &Frame, F Read)
{
    runner::TFrame copy;
    copy.Kind = Frame.Kind;
    copy.Payload = Frame.Payload;
    try {
        Read(copy);
    } catch (const ERunnerProtocol &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    TChannel host;
    TChannel runner;
    if (!TChannel::CreatePair(host, runner))
        std::abort();
    runner.Write(std::span<const uint8_t>(Data, std::min(Size, kMaxInput)));
    runner.Close();
    const size_t live = LocalLiveCount();
    for (;;) {
        runner::TFrame frame;
        try {
            if (runner::ReadFrame(host, frame, std::chrono::steady_clock::now()) != TChannelRead::crDone)
                break;
        } catch (const ERunnerProtocol &) {
            break;
        }
        Try(frame, [](runner::TFrame &F) { ReadLoadedAnswer(F); });
        Try(frame, [](runner::TFrame &F) { ReadInformationAnswer(F); });
        Try(frame, [](runner::TFrame &F) {
            char buffer[255];
            ReadPluginInfoAnswer(F, buffer, sizeof buffer);
        });
        Try(frame, [](runner::TFrame &F) { ReadResultAnswer(F); });
        Try(frame, [](runner::TFrame &F) {
            PictureInfo info{};
            ReadPictureInfoAnswer(F, &info);
            LocalFree(info.hInfo);
        });
        Try(frame, [](runner::TFrame &F) {
            HLOCAL info = nullptr;
            HLOCAL bits = nullptr;
            ReadPictureAnswer(F, &info, &bits);
            LocalFree(info);
            LocalFree(bits);
        });
    }
    if (LocalLiveCount() != live)
        std::abort();
    return 0;
}
