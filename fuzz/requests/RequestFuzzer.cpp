// Arbitrary requests as a host might send them, served by the runner's own
// loop over a real channel: every request reader must refuse what is out of
// protocol, hand a plug-in nothing beyond what came, and leak neither local
// memory nor handles. The plug-in behind every path is a stand-in that reads
// all it is given and answers with blocks of both kinds.
//
// The input is a list of frames, each: kind (byte, taken modulo the kinds
// there are), shared blocks to attach (byte: 0 to 2; each a sealed block
// whose size comes from the next byte), payload size (2 bytes,
// little-endian), payload. The runner's header reader is the host's, fuzzed
// by fuzz_runner.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Channel.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/SharedMemory.h"
#include "plugin/RunnerProtocol.h"
#include "runner/Runner.h"
#include "runner/RunnerMemory.h"

namespace {

using runner::TKind;

// What a socket pair holds without a reader; more would block the writer.
constexpr size_t kMaxInput = 48 * 1024;
constexpr int kMaxHandles = 8;

// Reads everything it is given, as a careless plug-in would, so that the
// sanitizer sees a byte the runner did not hand over.
class TStandIn : public TSPIModule {
public:
    explicit TStandIn(std::string Path) : path_(std::move(Path)) {}

    std::string FileName() const override { return path_; }
    HMODULE Handle() const override { return const_cast<TStandIn *>(this); }
    bool Has(TSPIExport) const override { return true; }
    void *GetProc(const char *) const override { return nullptr; }

    std::optional<TSPIInformation> ReadInformation() override
    {
        TSPIInformation info;
        info.APIVersion = path_.size() % 2 == 0 ? "00IN" : "00AM";
        info.Title = path_;
        info.Extensions = {"*.fz"};
        info.Descriptions = {"Fuzzed"};
        return info;
    }

    int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) override
    {
        if (Buf == nullptr || BufLen <= 0)
            return 0;
        std::memset(Buf, 'i', static_cast<size_t>(BufLen));
        Buf[BufLen - 1] = '\0';
        return InfoNo < 4 ? BufLen - 1 : 0;
    }

    int32_t IsSupported(const char *FileName, const void *Head) override
    {
        size_t sum = std::strlen(FileName);
        if (Head != nullptr)
            for (size_t i = 0; i < runner::HeadSize; ++i)
                sum += static_cast<const uint8_t *>(Head)[i];
        return static_cast<int32_t>(sum & 1);
    }

    int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) override
    {
        const size_t sum = Read(Buf, Len, Flag);
        Info->width = static_cast<int32_t>(sum);
        Info->hInfo = sum % 3 == 0 ? LocalAlloc(0x40, 16 + sum % 64) : nullptr;
        return 0;
    }

    int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        const size_t sum = Read(Buf, Len, Flag);
        // Two reports, each of which may be answered only after requests
        // the host's handler made meanwhile.
        for (int32_t i = 1; Callback != nullptr && i <= 2; ++i)
            if (Callback(i, 2, UserData) != 0)
                return 1;
        if (sum % 5 == 0)
            return 3;
        *InfoHandle = LocalAlloc(0x40, 40);
        // Now and then a pixel block large enough to be shared memory.
        *BitsHandle = LocalAlloc(0x40, sum % 2 == 0 ? 64 : SharedBlockThreshold + 1);
        return 0;
    }

    int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return GetPicture(Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

private:
    static size_t Read(const char *Buf, intptr_t Len, uint32_t Flag)
    {
        size_t sum = 0;
        if ((Flag & 7) == SPI_INPUT_MEMORY) {
            for (intptr_t i = 0; i < Len; ++i)
                sum += static_cast<uint8_t>(Buf[i]);
        } else {
            sum = std::strlen(Buf);
        }
        return sum;
    }

    std::string path_;
};

std::unique_ptr<TSPIModule> LoadStandIn(const std::string &Path)
{
    // An empty path is a library that does not load.
    return Path.empty() ? nullptr : std::make_unique<TStandIn>(Path);
}

TKind KindOf(uint8_t Byte)
{
    // Every request kind, and the runner's own answers, which it must refuse.
    static constexpr TKind kinds[] = {
        TKind::rqLoad,          TKind::rqFree,        TKind::rqSetDirectory,   TKind::rqReadInformation,
        TKind::rqGetPluginInfo, TKind::rqIsSupported, TKind::rqGetPictureInfo, TKind::rqGetPicture,
        TKind::rqGetPreview,    TKind::rqProgressAnswer, TKind::rqProbe,       TKind::anHello,
        TKind::anResult,        TKind::anProgress,    TKind::rqSearch};
    return kinds[Byte % std::size(kinds)];
}

// Writes the input's frames to the host's end; the last one is of a kind the
// runner never takes, so that it ends wherever the input left it. The frames
// go in a few writes (one more for each frame that carries handles), as many
// small ones would fill the channel before the runner reads.
void WriteFrames(TChannel &Host, const uint8_t *Data, size_t Size)
{
    std::vector<uint8_t> pending;
    const auto add = [&pending](TKind Kind, std::span<const uint8_t> Payload, size_t Handles) {
        const auto header = runner::EncodeHeader(Kind, static_cast<uint32_t>(Handles), Payload.size());
        pending.insert(pending.end(), header.begin(), header.end());
        pending.insert(pending.end(), Payload.begin(), Payload.end());
    };
    size_t at = 0;
    int handlesLeft = kMaxHandles;
    while (Size - at >= 4) {
        const TKind kind = KindOf(Data[at]);
        int count = std::min<int>(Data[at + 1] % 3, handlesLeft);
        const size_t length = Data[at + 2] | (size_t{Data[at + 3]} << 8);
        at += 4;
        std::vector<int> handles;
        for (; count > 0 && at < Size; --count, --handlesLeft) {
            const size_t bytes = size_t{1} << (Data[at++] % 18);
            TSharedMemory block = TSharedMemory::Create(bytes);
            std::memset(block.Data(), 'm', bytes);
            block.Unmap();
            handles.push_back(block.SealedHandle());
        }
        // The handles travel with the first byte of their frame.
        if (!handles.empty()) {
            Host.Write(pending);
            pending.clear();
        }
        const size_t take = std::min(length, Size - at);
        add(kind, {Data + at, take}, handles.size());
        at += take;
        if (!handles.empty()) {
            Host.Write(pending, handles);
            pending.clear();
        }
        for (int h : handles)
            CloseHandle(h);
    }
    add(TKind::anHello, {}, 0);
    Host.Write(pending);
}

size_t OpenHandles()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    InstallRunnerMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string folder = GetCurrentDir();
    const size_t live = LocalLiveCount();
    const size_t handles = OpenHandles();
    {
        TChannel host;
        TChannel theirs;
        if (!TChannel::CreatePair(host, theirs))
            std::abort();
        WriteFrames(host, Data, std::min(Size, kMaxInput));
        // The answers are read and dropped, so that the runner never waits to write.
        std::thread drain([&host] {
            for (;;) {
                runner::TFrame answer;
                try {
                    if (runner::ReadFrame(host, answer) != TChannelRead::crDone)
                        break;
                } catch (const ERunnerProtocol &) {
                    std::abort();
                }
            }
        });
        {
            TRunner served(theirs, &LoadStandIn);
            if (served.Run() != 3)
                std::abort();
        }
        theirs.Close();
        drain.join();
        host.DropHandles();
    }
    SetCurrentDir(folder);
    if (LocalLiveCount() != live || OpenHandles() != handles)
        std::abort();
    return 0;
}
