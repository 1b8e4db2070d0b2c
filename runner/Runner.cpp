#include "runner/Runner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/kernel/Files.h"
#include "platform/kernel/SharedMemory.h"
#include "plugin/LocalSPIModule.h"
#include "runner/RunnerMemory.h"

using namespace runner;

namespace {

// Room past the length a plug-in is told, for those that write one byte more.
constexpr size_t kInfoSlack = 4096;
constexpr uint64_t kMaxInfoBuffer = 64 * 1024;
// The data of a memory decode, bounded as the host bounds a stream.
constexpr uint64_t kMaxInput = uint64_t{1} << 40;

// Nested calls from the host's progress handlers, each a plug-in call waiting
// on the one before: more than a handler has a use for, and a bound on the stack.
constexpr int kMaxDepth = 16;

// The runner serving the plug-in call in progress.
TRunner *serving = nullptr;

int32_t SPI_CALL RelayProgress(int32_t Num, int32_t Denom, intptr_t)
{
    // Without a host to ask, the plug-in is told to stop.
    return serving != nullptr ? serving->Progress(Num, Denom) : SPI_ABORTED;
}

void WriteBlock(TWriter &Out, std::vector<int> &Handles, const TBlockOut &Block)
{
    if (!Block.Present || Block.Lost) {
        Out.U32(static_cast<uint32_t>(TBlockKind::bkNone)).U32(0).U64(0);
        return;
    }
    if (Block.InFile) {
        Out.U32(static_cast<uint32_t>(TBlockKind::bkFile)).U32(Block.Flags).U64(Block.Size).U64(Block.FileNumber);
        return;
    }
    if (Block.Handle >= 0) {
        Out.U32(static_cast<uint32_t>(TBlockKind::bkShared)).U32(Block.Flags).U64(Block.Size);
        Handles.push_back(Block.Handle);
        return;
    }
    Out.U32(static_cast<uint32_t>(TBlockKind::bkInline)).U32(Block.Flags).U64(Block.Size).Raw(Block.Bytes);
}

void PutBlock(TWriter &Out, std::vector<int> &Handles, HLOCAL Handle)
{
    WriteBlock(Out, Handles, TakeBlock(Handle));
}

// A block taken out but never handed over; a file of one stays for the host
// to remove when this runner ends.
void Drop(TBlockOut &Block)
{
    if (Block.Handle >= 0)
        CloseHandle(Block.Handle);
    Block = TBlockOut();
}

// The Buf of a picture call: a file name, or the memory the host handed over
// (shared, or inline in the request, which outlives the call).
struct TInput {
    std::string Name;
    TSharedMemory Data;
    std::span<const uint8_t> Inline;
    uint32_t Flag = 0;
    int64_t Len = 0;
    const char *Buf() const
    {
        if (Data)
            return static_cast<const char *>(Data.Data());
        if (!Inline.empty())
            return reinterpret_cast<const char *>(Inline.data());
        return Name.c_str();
    }
};

TInput ReadInput(TReader &In, TFrame &Request)
{
    TInput input;
    input.Flag = In.U32();
    input.Len = In.I64();
    switch (static_cast<TInputKind>(In.U32())) {
    case TInputKind::ikName: input.Name = In.Text(); break;
    case TInputKind::ikShared: {
        const uint64_t size = In.U64();
        if (size == 0 || size > kMaxInput)
            throw ERunnerProtocol("memory of an impossible size");
        input.Data = TSharedMemory::Open(Request.TakeHandle(), static_cast<size_t>(size));
        if (!input.Data)
            throw ERunnerProtocol("memory that cannot be mapped");
        break;
    }
    case TInputKind::ikInline:
        input.Inline = In.Bytes(MaxPayload);
        if (input.Inline.empty())
            throw ERunnerProtocol("inline memory of no size");
        break;
    default: throw ERunnerProtocol("input of an unknown kind");
    }
    // The plug-in reads a name up to its NUL and memory up to Len: each kind
    // only with the flag that says so, and Len within what came.
    const bool memory = (input.Flag & 7) == SPI_INPUT_MEMORY;
    const uint64_t size = input.Data ? input.Data.Size() : input.Inline.size();
    const bool named = !input.Data && input.Inline.empty();
    if (memory ? (named ? input.Len > 0 : input.Len <= 0 || static_cast<uint64_t>(input.Len) > size) : !named)
        throw ERunnerProtocol("input that does not match its flag and length");
    return input;
}

} // namespace

TRunner::TRunner(TChannel &Channel, TModuleLoader Loader) : channel_(Channel), loader_(Loader)
{
    serving = this;
}

TRunner::~TRunner()
{
    if (serving == this)
        serving = nullptr;
}

int TRunner::Run()
{
    try {
        TWriter hello;
        hello.U32(ProtocolVersion).U32(static_cast<uint32_t>(sizeof(void *) * 8));
        Answer(TKind::anHello, hello);
        for (;;) {
            TFrame request;
            if (ReadFrame(channel_, request) != TChannelRead::crDone)
                break;
            Serve(request);
        }
    } catch (const ERunnerProtocol &) {
        return 3;
    }
    // Freed in order, as a collection frees its plug-ins.
    while (!modules_.empty())
        modules_.erase(modules_.begin());
    return 0;
}

void TRunner::Answer(TKind Kind, const TWriter &Payload, std::span<const int> Handles)
{
    const bool sent = WriteFrame(channel_, Kind, Payload, Handles);
    for (int h : Handles)
        CloseHandle(h);
    if (!sent)
        throw ERunnerProtocol("the host is gone");
}

int32_t TRunner::Progress(int32_t Num, int32_t Denom)
{
    if (hostLost_)
        return SPI_ABORTED;
    // Nothing may unwind through the plug-in: any failure here is the host
    // lost, the plug-in told to stop, and the runner ends once it returns.
    try {
        TWriter report;
        report.I32(Num).I32(Denom);
        Answer(TKind::anProgress, report);
        for (;;) {
            TFrame request;
            if (ReadFrame(channel_, request) != TChannelRead::crDone)
                throw ERunnerProtocol("the host is gone");
            if (request.Kind == TKind::rqProgressAnswer) {
                TReader in(request.Payload);
                const int32_t answer = in.I32();
                in.End();
                return answer;
            }
            if (depth_ >= kMaxDepth)
                throw ERunnerProtocol("calls nested deeper than a handler goes");
            ++depth_;
            try {
                Serve(request);
            } catch (...) {
                --depth_;
                throw;
            }
            --depth_;
        }
    } catch (...) {
        hostLost_ = true;
        return SPI_ABORTED;
    }
}

void TRunner::CheckHost() const
{
    if (hostLost_)
        throw ERunnerProtocol("the host went away during a progress report");
}

TSPIModule &TRunner::Module(uint32_t Id) const
{
    const auto it = modules_.find(Id);
    if (it == modules_.end())
        throw ERunnerProtocol("a call of a plug-in that is not loaded");
    return *it->second;
}

void TRunner::Serve(TFrame &Request)
{
    TReader in(Request.Payload);
    switch (Request.Kind) {
    case TKind::rqLoad: Load(in); return;
    case TKind::rqProbe: Probe(in); return;
    case TKind::rqSearch: Search(in); return;
    case TKind::rqFree: Free(in); return;
    case TKind::rqSetDirectory: {
        const std::string folder = in.Text();
        in.End();
        try {
            SetCurrentDir(folder);
        } catch (const EInOutError &) {
            // A folder gone meanwhile: names stay relative to the old one, as
            // they would in the host.
        }
        return;
    }
    case TKind::rqReadInformation: {
        TSPIModule &module = Module(in.U32());
        in.End();
        TWriter out;
        out.Information(module.Has(TSPIExport::seGetPluginInfo) ? module.ReadInformation().value_or(TSPIInformation())
                                                               : TSPIInformation());
        Answer(TKind::anResult, out);
        return;
    }
    case TKind::rqGetPluginInfo: GetPluginInfo(in); return;
    case TKind::rqIsSupported: IsSupported(in); return;
    case TKind::rqGetPictureInfo: GetPictureInfo(in, Request); return;
    case TKind::rqGetPicture: GetPicture(in, Request, false); return;
    case TKind::rqGetPreview: GetPicture(in, Request, true); return;
    default: break;
    }
    throw ERunnerProtocol("a request of a kind the runner does not take");
}

void TRunner::Free(TReader &In)
{
    const uint32_t id = In.U32();
    In.End();
    // Unloading a plug-in from under its own call would run freed code.
    if (working_.count(id) != 0)
        throw ERunnerProtocol("an unload of a plug-in at work");
    modules_.erase(id);
    Answer(TKind::anResult, TWriter());
}

void TRunner::Load(TReader &In)
{
    const uint32_t id = In.U32();
    const uint32_t required = In.U32();
    const bool readInformation = In.Boolean();
    const std::string path = In.Text();
    In.End();
    LoadModule(id, required, readInformation, path);
}

TRunner::TProbeClasses TRunner::ReadProbeClasses(TReader &In, uint32_t Required)
{
    TProbeClasses classes;
    classes.Required = Required;
    const uint32_t count = In.U32();
    if (count > MaxProbeClasses)
        throw ERunnerProtocol("a probe of too many classes");
    for (uint32_t i = 0; i < count; ++i) {
        std::string version = In.Text();
        classes.Classes.emplace_back(std::move(version), In.U32());
    }
    classes.Other = In.U32();
    return classes;
}

void TRunner::Probe(TReader &In)
{
    const uint32_t id = In.U32();
    const uint32_t required = In.U32();
    const uint32_t classId = In.U32();
    const std::string path = In.Text();
    const TProbeClasses classes = ReadProbeClasses(In, required);
    In.End();
    ProbeOne(id, classId, path, classes);
}

void TRunner::Search(TReader &In)
{
    const TProbeClasses classes = ReadProbeClasses(In, In.U32());
    const uint32_t count = In.U32();
    if (count > MaxSearchPlugins)
        throw ERunnerProtocol("a search of too many plug-ins");
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> plugins;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = In.U32();
        const uint32_t classId = In.U32();
        plugins.emplace_back(id, classId, In.Text());
    }
    In.End();
    // Where the host's search stops, this one stops: no plug-in past the
    // one that fails its class's check is ever loaded.
    for (const auto &[id, classId, path] : plugins)
        if (!ProbeOne(id, classId, path, classes))
            break;
    Answer(TKind::anResult, TWriter());
}

bool TRunner::ProbeOne(uint32_t Id, uint32_t ClassId, const std::string &Path, const TProbeClasses &Classes)
{
    if (ClassId == Id)
        throw ERunnerProtocol("a probe whose class module has the probe's id");
    const TLoaded probe = LoadModule(Id, Classes.Required, true, Path);
    if (!probe.Loaded || !probe.Version)
        return probe.Loaded ? probe.Passes : true;
    // The host's next step: the class that version names, from the same file.
    uint32_t classRequired = Classes.Other;
    for (const auto &[name, exports] : Classes.Classes)
        if (name == *probe.Version) {
            classRequired = exports;
            break;
        }
    const TLoaded module = LoadModule(ClassId, classRequired, true, Path);
    return !module.Loaded || module.Passes;
}

TRunner::TLoaded TRunner::LoadModule(uint32_t Id, uint32_t Required, bool ReadInformation, const std::string &Path)
{
    if (modules_.count(Id) != 0)
        throw ERunnerProtocol("a load under an id in use");
    std::unique_ptr<TSPIModule> module = loader_(Path);
    TWriter out;
    if (!module) {
        out.Boolean(false).U32(0).Text(std::string()).Boolean(false);
        Answer(TKind::anLoaded, out);
        return TLoaded();
    }
    TSPIExports exports = 0;
    for (size_t e = 0; e < SPIExportCount; ++e)
        if (module->Has(static_cast<TSPIExport>(e)))
            exports |= ExportBit(static_cast<TSPIExport>(e));
    out.Boolean(true).U32(exports).Text(module->FileName());
    // The host's check of the class will pass: its next step is this one.
    TLoaded loaded;
    loaded.Loaded = true;
    loaded.Passes = (exports & Required) == Required;
    if (ReadInformation && loaded.Passes && module->Has(TSPIExport::seGetPluginInfo)) {
        TSPIInformation information = module->ReadInformation().value_or(TSPIInformation());
        loaded.Version = information.APIVersion;
        out.Boolean(true).Information(information);
    } else {
        out.Boolean(false);
    }
    modules_[Id] = std::move(module);
    Answer(TKind::anLoaded, out);
    return loaded;
}

void TRunner::GetPluginInfo(TReader &In)
{
    TSPIModule &module = Module(In.U32());
    const int32_t infoNo = In.I32();
    const int32_t bufLen = In.I32();
    const auto bytes = In.Bytes(kMaxInfoBuffer);
    In.End();
    // The host sends the caller's whole buffer up to a bound; the plug-in is
    // told no more room than came.
    const int32_t room =
        bytes.empty() ? bufLen : static_cast<int32_t>(std::min<int64_t>(bufLen, static_cast<int64_t>(bytes.size())));
    std::vector<char> buffer(bytes.size() + kInfoSlack, '\0');
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    const int32_t result = module.GetPluginInfo(infoNo, bytes.empty() ? nullptr : buffer.data(), room);
    TWriter out;
    out.I32(result).Bytes({reinterpret_cast<const uint8_t *>(buffer.data()), bytes.size()});
    Answer(TKind::anResult, out);
}

void TRunner::IsSupported(TReader &In)
{
    TSPIModule &module = Module(In.U32());
    const std::string name = In.Text();
    const auto head = In.Bytes(HeadSize);
    In.End();
    std::vector<uint8_t> copy(HeadSize, 0);
    std::copy(head.begin(), head.end(), copy.begin());
    TWriter out;
    out.I32(module.IsSupported(name.c_str(), head.empty() ? nullptr : copy.data()));
    Answer(TKind::anResult, out);
}

void TRunner::GetPictureInfo(TReader &In, TFrame &Request)
{
    TSPIModule &module = Module(In.U32());
    const TInput input = ReadInput(In, Request);
    PictureInfo record{};
    ReadRecord(In, record);
    In.End();
    const int32_t result = module.GetPictureInfo(input.Buf(), static_cast<intptr_t>(input.Len), input.Flag, &record);
    TWriter out;
    std::vector<int> handles;
    out.I32(result);
    WriteRecord(out, record);
    PutBlock(out, handles, record.hInfo);
    Answer(TKind::anResult, out, handles);
}

void TRunner::GetPicture(TReader &In, TFrame &Request, bool Preview)
{
    const uint32_t id = In.U32();
    TSPIModule &module = Module(id);
    const TInput input = ReadInput(In, Request);
    const auto progressKind = static_cast<TProgressKind>(In.U32());
    const int64_t userData = In.I64();
    In.End();
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    SPI_PROGRESS progress = nullptr;
    switch (progressKind) {
    case TProgressKind::pkNone: break;
    case TProgressKind::pkHost: progress = &RelayProgress; break;
    case TProgressKind::pkQuiet: progress = &QuietProgress; break;
    default: throw ERunnerProtocol("a progress callback of an unknown kind");
    }
    const auto len = static_cast<intptr_t>(input.Len);
    const auto user = static_cast<intptr_t>(userData);
    const auto at = working_.insert(id);
    const int32_t result = Preview ? module.GetPreview(input.Buf(), len, input.Flag, &info, &bits, progress, user)
                                   : module.GetPicture(input.Buf(), len, input.Flag, &info, &bits, progress, user);
    working_.erase(at);
    // After a failure the handles are the plug-in's, whatever it left in them.
    TBlockOut infoBlock = TakeBlock(result == 0 ? info : nullptr);
    TBlockOut bitsBlock = TakeBlock(result == 0 && bits != info ? bits : nullptr);
    int32_t answer = result;
    if (hostLost_) {
        Drop(infoBlock);
        Drop(bitsBlock);
        CheckHost();
    }
    // A block too big to reach the host fails the call for want of memory,
    // as the plug-in's own allocation would have.
    if (infoBlock.Lost || bitsBlock.Lost) {
        Drop(infoBlock);
        Drop(bitsBlock);
        answer = SPI_NO_MEMORY;
    }
    TWriter out;
    std::vector<int> handles;
    out.I32(answer);
    WriteBlock(out, handles, infoBlock);
    WriteBlock(out, handles, bitsBlock);
    Answer(TKind::anResult, out, handles);
}
