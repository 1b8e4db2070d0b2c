/*
 * Presents a plug-in that lives in a runner process as an ordinary TSPIModule. Each call is packed
 * into a request, sent through the shared TPluginRunner under the plug-in's id, and its answer is
 * unpacked into the caller's buffers. The load functions at the end get the runner, have it load
 * or adopt the plug-in, and give the id to a module object, which holds the runner alive and frees
 * the id when destroyed. A call that is lost, or answered out of protocol, comes back as a fixed
 * failure value of that call.
 */
#include "plugin/RemoteSPIModule.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/kernel/LocalMemory.h"
#include "platform/kernel/SharedMemory.h"
#include "platform/kernel/Files.h"
#include "plugin/PluginRunner.h"
#include "plugin/RunnerAnswers.h"
#include "plugin/SPIInformationCache.h"

using namespace runner;

namespace {

// What a lost call returns: for the picture calls a failure (nonzero), for
// IsSupported "not supported" and for GetPluginInfo "not given", since their
// nonzero results mean success.
constexpr int32_t kLostPictureCall = SPI_INTERNAL_ERROR;
constexpr int32_t kLostAnswer = 0;
// The part of an information buffer that travels: more than any caller asks.
constexpr int32_t kMaxInfoBuffer = 64 * 1024;

class TRemoteSPIModule : public TSPIModule {
public:
    // Id must already be registered with Runner. Loaded is emptied of its name and information, so
    // a caller that still needs them has to read them first.
    TRemoteSPIModule(std::shared_ptr<TPluginRunner> Runner, uint32_t Id, TLoadedAnswer &&Loaded)
        : runner_(std::move(Runner)), id_(Id), exports_(Loaded.Exports), fileName_(std::move(Loaded.FileName)),
          information_(std::move(Loaded.Information))
    {
    }
    ~TRemoteSPIModule() override { runner_->Free(id_); }

    std::string FileName() const override { return fileName_; }
    // An address of ours that stands for the library over there.
    HMODULE Handle() const override { return const_cast<TRemoteSPIModule *>(this); }
    bool Has(TSPIExport Export) const override { return (exports_ & ExportBit(Export)) != 0; }
    // An address in the runner's process would mean nothing here, so the plug-in is reached
    // through the methods alone.
    void *GetProc(const char *Name) const override { return nullptr; }

    std::optional<TSPIInformation> ReadInformation() override
    {
        // The first read takes what came with the load and empties the field; a second read asks
        // the runner again.
        if (information_)
            return std::exchange(information_, std::nullopt);
        TWriter request;
        request.U32(id_);
        TFrame answer;
        if (!runner_->Call(id_, "GetPluginInfo", TKind::rqReadInformation, request, {}, answer))
            return std::nullopt;
        return Decode("GetPluginInfo", std::optional<TSPIInformation>(),
                      [&] { return std::optional<TSPIInformation>(ReadInformationAnswer(answer)); });
    }

    int32_t GetPluginInfo(int32_t InfoNo, char *Buf, int32_t BufLen) override
    {
        // Bounds the bytes that travel: -5 becomes 0 and 100000 becomes 65536. BufLen itself still
        // goes to the plug-in unchanged. Buf must have n bytes that can be read and written, as
        // its contents are sent and the answer fills the same n.
        const size_t n = static_cast<size_t>(std::clamp(BufLen, 0, kMaxInfoBuffer));
        TWriter request;
        request.U32(id_).I32(InfoNo).I32(BufLen).Bytes({reinterpret_cast<const uint8_t *>(Buf), Buf ? n : 0});
        TFrame answer;
        if (!runner_->Call(id_, "GetPluginInfo", TKind::rqGetPluginInfo, request, {}, answer))
            return kLostAnswer;
        return Decode("GetPluginInfo", kLostAnswer,
                      [&] { return ReadPluginInfoAnswer(answer, Buf, Buf != nullptr ? n : 0); });
    }

    int32_t IsSupported(const char *FileName, const void *Head) override
    {
        TWriter request;
        request.U32(id_).Text(FileName != nullptr ? FileName : "");
        // A Head that is not null must point to at least HeadSize (2048) readable bytes, whatever
        // the file's real length.
        request.Bytes({static_cast<const uint8_t *>(Head), Head != nullptr ? HeadSize : 0});
        TFrame answer;
        if (!runner_->Call(id_, "IsSupported", TKind::rqIsSupported, request, {}, answer))
            return kLostAnswer;
        return Decode("IsSupported", kLostAnswer, [&] { return ReadResultAnswer(answer); });
    }

    int32_t GetPictureInfo(const char *Buf, intptr_t Len, uint32_t Flag, PictureInfo *Info) override
    {
        TWriter request;
        request.U32(id_);
        TSharedMemory data;
        if (!PutInput(request, data, Buf, Len, Flag))
            return kLostPictureCall;
        // The request has a record in any case, so a null Info sends a zeroed one.
        PictureInfo record{};
        if (Info != nullptr)
            record = *Info;
        WriteRecord(request, record);
        TFrame answer;
        if (!Call("GetPictureInfo", TKind::rqGetPictureInfo, request, data, answer))
            return kLostPictureCall;
        return Decode("GetPictureInfo", kLostPictureCall,
                      [&] { return ReadPictureInfoAnswer(answer, Info); });
    }

    int32_t GetPicture(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return Picture("GetPicture", TKind::rqGetPicture, Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

    int32_t GetPreview(const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle, HLOCAL *BitsHandle,
                       SPI_PROGRESS Callback, intptr_t UserData) override
    {
        return Picture("GetPreview", TKind::rqGetPreview, Buf, Len, Flag, InfoHandle, BitsHandle, Callback, UserData);
    }

private:
    // Flag 0 names a file; Flag 1 hands the memory over in a block of its
    // own, or inline where the channel carries no handles.
    bool PutInput(TWriter &Request, TSharedMemory &Data, const char *Buf, intptr_t Len, uint32_t Flag) const
    {
        // The order is fixed by the protocol: flag, length, input kind, then the input. The caller
        // has already written the id.
        Request.U32(Flag).I64(Len);
        // The low three bits alone choose the input, so Flag 9 is treated as 1; the whole Flag is
        // still sent.
        if ((Flag & 7) != SPI_INPUT_MEMORY) {
            Request.U32(static_cast<uint32_t>(TInputKind::ikName))
                .Text(Buf != nullptr ? std::string(Buf, ::strnlen(Buf, MaxText)) : std::string());
            return true;
        }
        // With no memory to hand over, no block is created. An empty name fills the input field,
        // while Flag and Len keep the caller's values.
        if (Buf == nullptr || Len <= 0) {
            Request.U32(static_cast<uint32_t>(TInputKind::ikName)).Text(std::string());
            return true;
        }
        if (!runner_->CarriesHandles()) {
            // MaxPayload less 1 MiB is 2 GiB, the largest input sent inline; the 1 MiB leaves room
            // for the request's other fields. Len is positive here, so the cast cannot wrap.
            if (static_cast<uint64_t>(Len) > MaxPayload - (uint64_t{1} << 20))
                return false;
            Request.U32(static_cast<uint32_t>(TInputKind::ikInline))
                .Bytes({reinterpret_cast<const uint8_t *>(Buf), static_cast<size_t>(Len)});
            return true;
        }
        Data = TSharedMemory::Create(static_cast<size_t>(Len));
        if (!Data)
            return false;
        std::memcpy(Data.Data(), Buf, static_cast<size_t>(Len));
        Data.Unmap();
        // Only the size is in the payload. The handle goes beside the frame, so Data has to live
        // until Call has taken it.
        Request.U32(static_cast<uint32_t>(TInputKind::ikShared)).U64(static_cast<uint64_t>(Len));
        return true;
    }

    bool Call(const char *What, TKind Kind, const TWriter &Request, TSharedMemory &Data, TFrame &Answer,
              SPI_PROGRESS Callback = nullptr, intptr_t UserData = 0)
    {
        // Data is empty when the input went by name or inline, and then no handle is sent.
        if (!Data)
            return runner_->Call(id_, What, Kind, Request, {}, Answer, Callback, UserData);
        const int handle = Data.SealedHandle();
        if (handle < 0)
            return false;
        const int handles[] = {handle};
        const bool answered = runner_->Call(id_, What, Kind, Request, handles, Answer, Callback, UserData);
        // The handle is this side's own and is closed whether or not the call was answered.
        CloseHandle(handle);
        return answered;
    }

    int32_t Picture(const char *What, TKind Kind, const char *Buf, intptr_t Len, uint32_t Flag, HLOCAL *InfoHandle,
                    HLOCAL *BitsHandle, SPI_PROGRESS Callback, intptr_t UserData)
    {
        TWriter request;
        request.U32(id_);
        TSharedMemory data;
        if (!PutInput(request, data, Buf, Len, Flag))
            return kLostPictureCall;
        // A callback address is of no use in another process, so only its kind is sent; the
        // address stays here and is given to the runner's Call.
        const TProgressKind progress = Callback == nullptr           ? TProgressKind::pkNone
                                       : Callback == &QuietProgress ? TProgressKind::pkQuiet
                                                                    : TProgressKind::pkHost;
        request.U32(static_cast<uint32_t>(progress)).I64(UserData);
        TFrame answer;
        if (!Call(What, Kind, request, data, answer, Callback, UserData))
            return kLostPictureCall;
        return Decode(What, kLostPictureCall,
                      [&] { return ReadPictureAnswer(answer, InfoHandle, BitsHandle); });
    }

    // Reads an answer; one out of protocol is the runner broken, and the
    // call lost.
    template <class T, class F> T Decode(const char *What, T Lost, F Read)
    {
        try {
            return Read();
        } catch (const ERunnerProtocol &e) {
            // Breaking stops the runner for every module that shares it, not just this one. Other
            // exceptions pass through Decode.
            runner_->Break(fileName_, What, e.Message());
            return Lost;
        }
    }

    std::shared_ptr<TPluginRunner> runner_;
    uint32_t id_;
    TSPIExports exports_;
    std::string fileName_;
    std::optional<TSPIInformation> information_;
};

} // namespace

std::unique_ptr<TSPIModule> LoadRemoteSPIModule(const std::string &FileName, TSPIExports Required, TRunnerKind Kind,
                                                const TSPIProbeClasses *Next)
{
    std::shared_ptr<TPluginRunner> runner = TPluginRunner::Shared(Kind);
    uint32_t id = 0;
    if (!runner->UnderWine()) {
        std::optional<TLoadedAnswer> loaded =
            Next != nullptr ? runner->Probe(FileName, Required, *Next, id) : runner->Load(FileName, Required, id);
        if (!loaded)
            return nullptr;
        return std::make_unique<TRemoteSPIModule>(std::move(runner), id, std::move(*loaded));
    }
    // A Windows plug-in's runner starts under Wine, which takes a while: what
    // an unchanged plug-in told before is taken from the cache instead.
    const std::string path = ExpandFileName(FileName);
    // Taken before the load: if the file changes meanwhile, the answer is stored under the old
    // stamp and not under that of the new file.
    const TFileStamp stamp = TSPIInformationCache::StampOf(path);
    TSPIInformationCache &cache = TSPIInformationCache::Shared();
    if (std::optional<TLoadedAnswer> cached = cache.Find(path, stamp, Kind)) {
        // Given as the runner gives it: only when the class's check will pass.
        const bool told = (cached->Exports & Required) == Required &&
                          (cached->Exports & ExportBit(TSPIExport::seGetPluginInfo)) != 0;
        // Missing a required export, the entry loses its information, as a fresh load would give
        // none. One that should have information but lacks it is dropped, and the runner is asked.
        if (!told)
            cached->Information.reset();
        else if (!cached->Information)
            cached.reset();
        if (cached) {
            // Adopt reads the entry, so it comes before the move that empties it.
            id = runner->Adopt(path, *cached);
            return std::make_unique<TRemoteSPIModule>(std::move(runner), id, std::move(*cached));
        }
    }
    std::optional<TLoadedAnswer> loaded = runner->Load(path, Required, id);
    // A failed load is not stored, so the file is tried again next time.
    if (!loaded)
        return nullptr;
    // Kept only with its information, which the next search needs first.
    if (loaded->Information || (loaded->Exports & ExportBit(TSPIExport::seGetPluginInfo)) == 0)
        cache.Store(path, stamp, Kind, *loaded);
    return std::make_unique<TRemoteSPIModule>(std::move(runner), id, std::move(*loaded));
}

std::shared_ptr<void> PrestartSPIRunner()
{
    std::shared_ptr<TPluginRunner> runner = TPluginRunner::Shared();
    runner->Prestart();
    // Whoever holds the result keeps the runner alive; if it is dropped before a module shares the
    // runner, the runner ends.
    return runner;
}

std::shared_ptr<void> ExpectRemoteSPIModules(const std::vector<std::string> &Paths)
{
    // The plan ends with the guard; the runner stays while its modules do.
    class TPlan {
    public:
        explicit TPlan(std::shared_ptr<TPluginRunner> Runner) : runner_(std::move(Runner)) {}
        TPlan(const TPlan &) = delete;
        TPlan &operator=(const TPlan &) = delete;
        // The empty list ends the plan. The member is destroyed after this body, so the runner
        // still exists for the call.
        ~TPlan() { runner_->Expect({}); }

    private:
        std::shared_ptr<TPluginRunner> runner_;
    };
    std::shared_ptr<TPluginRunner> runner = TPluginRunner::Shared();
    runner->Expect(Paths);
    return std::make_shared<TPlan>(std::move(runner));
}

int SPIRunnerProcessId()
{
    // Asks about the native kind only; a runner under Wine does not show here.
    return TPluginRunner::RunningProcessId();
}
