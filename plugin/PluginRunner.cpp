/*
 * Keeps plug-ins in a separate runner process and speaks to it in frames over a channel: a request
 * is written, then Await reads until its answer arrives. Answers are matched to requests by order
 * and kind, so whatever is still owed (the hello, a search's answers, a pending module, queued
 * unloads) must be read before the answer to a newer request. Probe leaves a second module's
 * answer pending for the Load that usually follows; Settle reads and unloads it when something
 * else comes first. A lost runner takes all owed answers with it, but the list of plug-ins stays,
 * and EnsureRunning loads them into a new process under their old ids.
 */
#include "plugin/PluginRunner.h"

#include "plugin/RunnerAnswers.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/kernel/BinaryKind.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/SharedMemory.h"
#include "platform/kernel/SystemFolders.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "plugin/WinePrefix.h"

using namespace runner;

namespace {

// In seconds, for the whole wait for one answer; it holds when LUMORA_PLUGIN_TIMEOUT is empty or
// unusable.
constexpr double kDefaultTimeout = 60;
// A runner that has closed its end is on its way out; this long is enough to
// learn how it ended before it is killed.
constexpr int kEndWaitMilliseconds = 1000;

// The slot does not keep a runner alive. When the last holder of the shared pointer lets go, the
// runner is stopped, and the next Shared makes a new one.
std::weak_ptr<TPluginRunner> &SharedSlot(TRunnerKind Kind)
{
    // Indexed by the enumerator's value, as are the "reported" arrays in Start; a further kind
    // needs all of them enlarged.
    static std::weak_ptr<TPluginRunner> slots[3];
    return slots[static_cast<size_t>(Kind)];
}

double TimeoutSeconds()
{
    const std::string text = GetEnvironmentVariable("LUMORA_PLUGIN_TIMEOUT");
    if (text.empty())
        return kDefaultTimeout;
    char *end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "2.5" gives 2.5, while "90s" stops at the "s" and gives the
    // default, as do "0", "-1" and "inf". Written as !(seconds > 0), the test also catches NaN,
    // which compares false with everything.
    if (end == text.c_str() || *end != '\0' || !(seconds > 0) || !std::isfinite(seconds))
        return kDefaultTimeout;
    return seconds;
}

// Beside the program, or beside the Linux runner that LUMORA_PLUGIN_RUNNER
// names (the tests, the benchmarks).
std::string RunnerProgram(TRunnerKind Kind)
{
    const std::string chosen = GetEnvironmentVariable("LUMORA_PLUGIN_RUNNER");
    // The file names below are appended directly, so the folder has to end in its separator. With
    // LUMORA_PLUGIN_RUNNER set to "/t/runner", the 64-bit Windows runner is looked for as
    // "/t/lumora-plugin-runner-x86_64.exe".
    const std::string folder = ExtractFilePath(chosen.empty() ? ProgramPath() : chosen);
    switch (Kind) {
    case TRunnerKind::rkWindows32: return folder + "lumora-plugin-runner-i686.exe";
    case TRunnerKind::rkWindows64: return folder + "lumora-plugin-runner-x86_64.exe";
    case TRunnerKind::rkLinux: break;
    }
    // The variable's value is used whole here, so the Linux runner may have any file name.
    return !chosen.empty() ? chosen : folder + "lumora-plugin-runner";
}

void Report(const std::string &Text)
{
    std::fputs(("plug-in runner: " + Text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

// A host whose kind is not known counts as Linux.
TRunnerKind NativeRunnerKind()
{
    switch (NativeBinaryKind()) {
    case TBinaryKind::bkPE32: return TRunnerKind::rkWindows32;
    case TBinaryKind::bkPE64: return TRunnerKind::rkWindows64;
    case TBinaryKind::bkElf:
    case TBinaryKind::bkNone: break;
    }
    return TRunnerKind::rkLinux;
}

TPluginRunner::TPluginRunner(TRunnerKind Kind) : kind_(Kind) {}

// True for a Windows runner on an ELF host. The native runner is therefore never under Wine.
bool TPluginRunner::UnderWine() const
{
    return kind_ != TRunnerKind::rkLinux && NativeBinaryKind() == TBinaryKind::bkElf;
}

TPluginRunner::~TPluginRunner()
{
    Stop();
}

// Makes only the object; the process starts with Prestart or with the first call that needs it.
std::shared_ptr<TPluginRunner> TPluginRunner::Shared(TRunnerKind Kind)
{
    std::shared_ptr<TPluginRunner> runner = SharedSlot(Kind).lock();
    if (!runner) {
        runner = std::make_shared<TPluginRunner>(Kind);
        SharedSlot(Kind) = runner;
    }
    return runner;
}

int TPluginRunner::RunningProcessId(TRunnerKind Kind)
{
    const std::shared_ptr<TPluginRunner> runner = SharedSlot(Kind).lock();
    if (!runner)
        return 0;
    // Settle comes before Sync because it may unload a pending module, and that queues one more
    // answer for Sync to read.
    runner->Settle();
    if (!runner->Sync())
        return 0;
    return runner->process_.Id();
}

void TPluginRunner::Break(const std::string &Path, const char *What, const std::string &Message)
{
    Lose(Path, What, "broke the protocol (" + Message + ") and was stopped");
}

// Closing the channel is the request to end, so it comes before the wait. An empty text from
// WaitFor means that the runner is still there after the second it was given, and it is killed.
void TPluginRunner::Stop()
{
    if (!process_.Running())
        return;
    // Its end of the channel closes; the runner frees what it still holds
    // and ends by itself, unless a plug-in keeps it.
    channel_.Close();
    if (process_.WaitFor(kEndWaitMilliseconds).empty())
        process_.Kill();
    RemoveBlocksLeft();
}

void TPluginRunner::RemoveBlocksLeft() const
{
    // Only a runner under Wine makes files; they are removed as the host maps them.
    if (UnderWine())
        RemoveSharedFiles();
}

// Starts the process and resets what belonged to the one before. The runner's hello is not read
// here but by the first Await, so true means only that the process was started, not that it speaks
// the right protocol.
bool TPluginRunner::Start(const std::string &ForPath, bool Quiet)
{
    TChannel theirs;
    // A new process has not been told any directory, so SendDirectory must send it again even if
    // it is unchanged.
    directory_.clear();
    std::string program = RunnerProgram(kind_);
    std::vector<std::string> args{"--parent=" + std::to_string(CurrentProcessId())};
    TChildProcess::TOptions options;
    // A Windows program finds its channel as its standard input and output.
    if (kind_ != TRunnerKind::rkLinux)
        options.Place = TChildProcess::TChannelPlace::cpStandard;
    if (UnderWine()) {
        // A Windows program: Wine runs it, with the channel as its standard
        // input and output; it ends when the channel closes.
        const std::string wine = WineProgram();
        // Replaces the whole list, --parent included: Wine's one argument is the program to run.
        args = {program};
        options.Environment = WineEnvironment();
        if (const std::string files = SharedFilePrefix(); !files.empty())
            options.Environment.push_back("LUMORA_SHARED_FILES=" + files);
        // The tests run in this order so that the prefix is set up only when there is both a Wine
        // and a runner to start in it.
        if (wine.empty() || !FileExists(program) || !EnsureWinePrefix(wine)) {
            // Quiet plays no part here: Prestart, which asks for it, starts the native kind alone,
            // and that one does not run under Wine.
            static bool reported[3] = {};
            if (!reported[static_cast<size_t>(kind_)])
                Report(program + ": cannot be started under Wine (" + WinePrefixFolder() + "); plug-ins are not loaded");
            reported[static_cast<size_t>(kind_)] = true;
            return false;
        }
        program = wine;
    }
    if (!TChannel::CreatePair(channel_, theirs) || !process_.Start(program, args, theirs.Handle(), options)) {
        channel_.Close();
        // Once per process and kind: every plug-in of the search would say it
        // again. A start ahead of a search leaves it to the first load.
        static bool reported[3] = {};
        if (Quiet)
            return false;
        if (!reported[static_cast<size_t>(kind_)])
            Report(program + ": cannot be started; plug-ins are not loaded");
        reported[static_cast<size_t>(kind_)] = true;
        return false;
    }
    // The runner has its own copy of this end. If the host kept one too, the channel would not
    // read as closed when the runner ends, and Await would sit out its full time limit.
    theirs.Close();
    channel_.SetPeer(process_.Id());
    search_.reset();
    // Lets an Await that was interrupted by a progress handler see that the process it was waiting
    // for has been replaced, even though one is running again.
    ++generation_;
    helloDue_ = true;
    return true;
}

// The hello holds exactly two numbers, the protocol version and the pointer size; End throws if
// more follows. Another version is thrown as a protocol error too, so that it ends in the same
// catch and the runner is stopped.
bool TPluginRunner::AwaitHello(const std::string &ForPath)
{
    // Read once the first request is on its way, so that the runner's start
    // and that request's travel overlap.
    helloDue_ = false;
    TFrame hello;
    if (Await(ForPath, "the start", TKind::anHello, hello, nullptr, 0) != TWait::wAnswered)
        return false;
    try {
        TReader in(hello.Payload);
        const uint32_t version = in.U32();
        const uint32_t pointerBits = in.U32();
        in.End();
        if (version != ProtocolVersion || pointerBits == 0)
            throw ERunnerProtocol("a runner of another protocol version");
    } catch (const ERunnerProtocol &e) {
        Lose(ForPath, "the start", "broke the protocol (" + e.Message() + ")");
        return false;
    }
    return true;
}

// Returns at once when the runner is up. Otherwise it starts one and loads again each plug-in not
// marked Lost. A pass that fails marks the plug-in it failed on, so the loop comes to an end: with
// ids 3, 5 and 8, if 5 brings the runner down, the second process is given only 3 and 8.
bool TPluginRunner::EnsureRunning(const std::string &ForPath, const char *What)
{
    while (!process_.Running()) {
        if (!Start(ForPath))
            return false;
        // The plug-ins it held come back under the same ids, without a search.
        bool restarted = true;
        for (auto &[id, plugin] : plugins_) {
            if (plugin.Lost)
                continue;
            TWriter request;
            request.U32(id).U32(0).U32(0).Text(plugin.Path);
            TFrame answer;
            if (!WriteFrame(channel_, TKind::rqLoad, request) ||
                Await(plugin.Path, "its reload", TKind::anLoaded, answer, nullptr, 0) != TWait::wAnswered) {
                plugin.Lost = true;
                restarted = false;
                break;
            }
            std::optional<TLoadedAnswer> loaded;
            try {
                loaded = ReadLoadedAnswer(answer);
            } catch (const ERunnerProtocol &e) {
                Lose(plugin.Path, "its reload", "broke the protocol (" + e.Message() + ")");
                plugin.Lost = true;
                restarted = false;
                break;
            }
            // A refusal costs only this plug-in; the runner is still up, and the others go on
            // loading.
            if (!loaded)
                plugin.Lost = true;
        }
        if (restarted)
            return true;
    }
    return true;
}

// Sends the host's current directory only when it differs from the last one sent. No answer is
// awaited, and a failed write leaves directory_ as it was, so the next call tries again.
void TPluginRunner::SendDirectory()
{
    const std::string directory = GetCurrentDir();
    if (directory == directory_)
        return;
    TWriter request;
    request.Text(directory);
    if (WriteFrame(channel_, TKind::rqSetDirectory, request))
        directory_ = directory;
}

// A failure is neither reported nor kept: the first real call finds no process, tries again
// through EnsureRunning and reports then.
void TPluginRunner::Prestart()
{
    if (!process_.Running() && kind_ == NativeRunnerKind())
        Start(std::string(), true);
}

// Stops the runner at once and forgets every answer it still owed, since a later process will not
// send them. The plug-ins stay listed and are not marked Lost, so the next call that needs the
// runner brings them back.
void TPluginRunner::Lose(const std::string &Path, const char *What, const std::string &Happened)
{
    unloads_.clear();
    pending_.reset();
    search_.reset();
    Report(Format("%s: %s: the runner %s", Path.c_str(), What, Happened.c_str()));
    channel_.Close();
    process_.Kill();
    RemoveBlocksLeft();
}

// Reads frames until one of the Expected kind comes, answering progress frames on the way. First
// it takes in what was sent earlier: the hello, then the rest of a running search, then the
// answers to unloads. The hello's own wait skips all three and a search's wait the last two, which
// keeps these steps from calling each other without end.
TPluginRunner::TWait TPluginRunner::Await(const std::string &Path, const char *What, TKind Expected,
                                          TFrame &Answer, SPI_PROGRESS Callback, intptr_t UserData)
{
    if (helloDue_ && Expected != TKind::anHello && !AwaitHello(Path))
        return TWait::wLost;
    // A search's answers come before those of everything sent after it.
    if (search_ && !readingSearch_ && Expected != TKind::anHello) {
        DrainSearch();
        if (!process_.Running())
            return TWait::wLost;
    }
    if (!unloads_.empty() && Expected != TKind::anHello && !readingSearch_ && !Sync())
        return TWait::wLost;
    const double seconds = TimeoutSeconds();
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    // One deadline for the whole answer; a progress frame does not renew it. With 60 seconds, a
    // handler that takes 5 moves the limit to 65 seconds after the start.
    TDeadline deadline = std::chrono::steady_clock::now() + limit;
    const uint64_t generation = generation_;
    try {
        for (;;) {
            const TChannelRead read = ReadFrame(channel_, Answer, deadline);
            if (read == TChannelRead::crTimedOut) {
                Lose(Path, What, Format("did not answer within %g s and was stopped", seconds));
                return TWait::wLost;
            }
            if (read == TChannelRead::crClosed) {
                // The same clean-up as in Lose, but the process is first given time to end by
                // itself, so that the report can say how it ended. Lose would kill it straight
                // away.
                channel_.Close();
                std::string end = process_.WaitFor(kEndWaitMilliseconds);
                if (end.empty()) {
                    process_.Kill();
                    end = "closed its channel";
                }
                Report(Format("%s: %s: the runner ended with %s", Path.c_str(), What, end.c_str()));
                RemoveBlocksLeft();
                unloads_.clear();
                pending_.reset();
                search_.reset();
                return TWait::wLost;
            }
            // During a search an anResult frame marks its end, so it is handed back as well; the
            // caller tells the two apart by Answer.Kind.
            if (Answer.Kind == Expected || (readingSearch_ && Answer.Kind == TKind::anResult))
                return TWait::wAnswered;
            // A progress frame in a call without a Callback breaks the protocol just like any
            // other unexpected kind.
            if (Answer.Kind != TKind::anProgress || Callback == nullptr)
                throw ERunnerProtocol("an answer of another kind than the call's");
            TReader in(Answer.Payload);
            const int32_t num = in.I32();
            const int32_t denom = in.I32();
            in.End();
            // The host's own time in its handler does not count against the plug-in.
            const auto before = std::chrono::steady_clock::now();
            const int32_t answer = Callback(num, denom, UserData);
            deadline += std::chrono::steady_clock::now() - before;
            // The handler may have called plug-ins meanwhile, which the runner
            // served while this call waited. Their answers are all read before
            // this one goes on; a runner lost on their way (reported by them)
            // is this call lost too.
            Settle();
            // Running alone would not do: if a nested call lost the runner and another started a
            // new one, a process is there, but it knows nothing of this call's request. The
            // changed generation shows that.
            if (generation != generation_ || !process_.Running() || !Sync())
                return TWait::wLost;
            TWriter reply;
            reply.I32(answer);
            WriteFrame(channel_, TKind::rqProgressAnswer, reply);
        }
    } catch (const ERunnerProtocol &e) {
        Lose(Path, What, "broke the protocol (" + e.Message() + ") and was stopped");
        return TWait::wLost;
    }
}

// None has two meanings: the plug-in was refused and the runner is still up, or the answer was
// malformed and the runner has been stopped. A caller that goes on afterwards must check
// process_.Running(). The recorded name is the one a restart loads from.
std::optional<TLoadedAnswer> TPluginRunner::Register(const std::string &Path, uint32_t Id, TFrame &Answer)
{
    std::optional<TLoadedAnswer> loaded;
    try {
        loaded = ReadLoadedAnswer(Answer);
    } catch (const ERunnerProtocol &e) {
        Lose(Path, "its load", "broke the protocol (" + e.Message() + ") and was stopped");
        return std::nullopt;
    }
    if (loaded)
        plugins_[Id] = TPlugin{loaded->FileName.empty() ? Path : loaded->FileName};
    return loaded;
}

// Id is set only on success.
std::optional<TLoadedAnswer> TPluginRunner::Load(const std::string &Path, TSPIExports Required,
                                                          uint32_t &Id)
{
    const std::string path = ExpandFileName(Path);
    // Both the path and the required exports must match what the probe announced. Otherwise Settle
    // below unloads that module, and this one is loaded by a request of its own.
    if (pending_ && pending_->Path == path && pending_->Required == Required) {
        // Loaded already in the probe's round trip: only its answer is left.
        const TPending pending = *std::exchange(pending_, std::nullopt);
        const uint32_t id = pending.Id;
        TFrame answer;
        if (AwaitPending(pending, answer) != TWait::wAnswered)
            return std::nullopt;
        std::optional<TLoadedAnswer> loaded = Register(path, id, answer);
        if (loaded)
            Id = id;
        return loaded;
    }
    Settle();
    if (!EnsureRunning(path, "its load"))
        return std::nullopt;
    const uint32_t id = nextId_++;
    TWriter request;
    request.U32(id).U32(Required).U32(1).Text(path);
    TFrame answer;
    if (!WriteFrame(channel_, TKind::rqLoad, request) ||
        Await(path, "its load", TKind::anLoaded, answer, nullptr, 0) != TWait::wAnswered)
        return std::nullopt;
    std::optional<TLoadedAnswer> loaded = Register(path, id, answer);
    if (loaded)
        Id = id;
    return loaded;
}

// Loads a plug-in to read its information. When there is some, the runner goes on to load the
// module for its class under a second id, whose answer is left in pending_ for the Load expected
// next. Probes that follow the order given to Expect share one search request; any other is sent
// alone.
std::optional<TLoadedAnswer> TPluginRunner::Probe(const std::string &Path, TSPIExports Required,
                                                  const TSPIProbeClasses &Classes, uint32_t &Id)
{
    const std::string path = ExpandFileName(Path);
    // Must come before the search is looked at: a pending module's answer is next in line there,
    // and left unread it would be taken for the next file's.
    Settle();
    // One step out of order gives up the whole plan. After Expect of A, B, C and a probe of A, a
    // probe of C finds B in front, so the plan is cleared, the running search is abandoned and C
    // is probed alone.
    const bool planned = !plan_.empty() && plan_.front() == path;
    if (planned)
        plan_.pop_front();
    else
        plan_.clear();
    // Classes is compared by address, so a search goes on only while the caller passes the same
    // object, which must outlive the search.
    if (search_ && (!planned || search_->Files.empty() || search_->Files.front().Path != path ||
                    search_->Required != Required || search_->Classes != &Classes))
        AbandonSearch();
    // An ended search with nothing left to hand out makes room for a new one over the rest of the
    // plan.
    if (search_ && search_->Ended && search_->ReadAhead.empty())
        search_.reset();
    // If this starts a new process, Start has dropped the old search, and the next lines begin
    // another with this file and what is left of the plan.
    if (!EnsureRunning(path, "its load"))
        return std::nullopt;
    if (!search_ && planned)
        StartSearch(path, Required, Classes);
    if (search_) {
        const TSearch::TFile file = search_->Files.front();
        search_->Files.pop_front();
        TFrame answer;
        const TSearchRead read = AwaitSearch(path, answer);
        if (read == TSearchRead::srLost)
            return std::nullopt;
        if (read == TSearchRead::srAnswer) {
            std::optional<TLoadedAnswer> loaded = Register(path, file.Id, answer);
            // A refused plug-in has no second answer, so nothing is left pending.
            if (!loaded)
                return std::nullopt;
            Id = file.Id;
            if (loaded->Information)
                pending_ = TPending{path, Classes.RequiredBy(loaded->Information->APIVersion), file.ClassId, true};
            return loaded;
        }
        // The runner stopped its search short of this file: it is probed alone.
        search_.reset();
    }
    const uint32_t id = nextId_++;
    const uint32_t classId = nextId_++;
    TWriter request;
    request.U32(id).U32(Required).U32(classId).Text(path).U32(static_cast<uint32_t>(Classes.Classes.size()));
    for (const TSPIClassRequirement &c : Classes.Classes)
        request.Text(c.APIVersion).U32(ExportSet(c.Required));
    request.U32(ExportSet(Classes.Other));
    TFrame answer;
    if (!WriteFrame(channel_, TKind::rqProbe, request) ||
        Await(path, "its load", TKind::anLoaded, answer, nullptr, 0) != TWait::wAnswered)
        return std::nullopt;
    std::optional<TLoadedAnswer> loaded = Register(path, id, answer);
    if (!loaded)
        return std::nullopt;
    Id = id;
    // The runner went on to the class's module exactly when it read the information.
    if (loaded->Information)
        pending_ = TPending{path, Classes.RequiredBy(loaded->Information->APIVersion), classId};
    return loaded;
}

// Reads the answer for a module that was loaded ahead but not asked for, and unloads it again.
void TPluginRunner::Settle()
{
    if (!pending_)
        return;
    // Emptied before the wait, because Free below calls Settle again and must find nothing to do.
    const TPending pending = *std::exchange(pending_, std::nullopt);
    TFrame answer;
    if (!process_.Running() || AwaitPending(pending, answer) != TWait::wAnswered)
        return;
    if (Register(pending.Path, pending.Id, answer))
        Free(pending.Id);
}

// A module announced within a search comes through the search's answers. If the search is gone, so
// is that answer. If the search ends where the module was due, the runner broke the protocol and
// is stopped.
TPluginRunner::TWait TPluginRunner::AwaitPending(const TPending &Pending, TFrame &Answer)
{
    if (!Pending.FromSearch)
        return Await(Pending.Path, "its load", TKind::anLoaded, Answer, nullptr, 0);
    // It follows its probe's answer in the search's.
    if (!search_)
        return TWait::wLost;
    const TSearchRead read = AwaitSearch(Pending.Path, Answer);
    if (read == TSearchRead::srEnded)
        Break(Pending.Path, "its load", "a search ended before a module it announced");
    return read == TSearchRead::srAnswer ? TWait::wAnswered : TWait::wLost;
}

// Only notes the order; nothing is sent until the first planned probe. The paths are expanded as
// Probe expands its own, or the two would not compare equal.
void TPluginRunner::Expect(const std::vector<std::string> &Paths)
{
    plan_.clear();
    for (const std::string &path : Paths)
        plan_.push_back(ExpandFileName(path));
}

// Path has already been taken off the plan, so it is put in front again. It counts towards
// MaxSearchPlugins; files beyond that stay in the plan for a later search.
void TPluginRunner::StartSearch(const std::string &Path, TSPIExports Required, const TSPIProbeClasses &Classes)
{
    // What was sent before the search is answered before it.
    if (!Sync())
        return;
    TSearch search;
    search.Required = Required;
    search.Classes = &Classes;
    search.Files.push_back({Path, 0, 0});
    for (size_t i = 0; i < plan_.size() && search.Files.size() < MaxSearchPlugins; ++i)
        search.Files.push_back({plan_[i], 0, 0});
    TWriter request;
    request.U32(Required).U32(static_cast<uint32_t>(Classes.Classes.size()));
    for (const TSPIClassRequirement &c : Classes.Classes)
        request.Text(c.APIVersion).U32(ExportSet(c.Required));
    request.U32(ExportSet(Classes.Other)).U32(static_cast<uint32_t>(search.Files.size()));
    // Each file gets two ids in advance, for the plug-in and for its class's module, whether or
    // not either gets loaded. With nextId_ at 7, the files A and B get 7 and 8, then 9 and 10.
    for (TSearch::TFile &file : search.Files) {
        file.Id = nextId_++;
        file.ClassId = nextId_++;
        request.U32(file.Id).U32(file.ClassId).Text(file.Path);
    }
    // Nothing is awaited here; the probes read the answers one at a time. If the write fails,
    // search_ stays empty and Probe sends its single request instead.
    if (WriteFrame(channel_, TKind::rqSearch, request))
        search_ = std::move(search);
}

// Gives the search's next answer, first from those DrainSearch has set aside, then from the
// channel. search_ must be set on entry, and after srLost it is empty.
TPluginRunner::TSearchRead TPluginRunner::AwaitSearch(const std::string &Path, TFrame &Answer)
{
    if (!search_->ReadAhead.empty()) {
        Answer = std::move(search_->ReadAhead.front());
        search_->ReadAhead.pop_front();
        return TSearchRead::srAnswer;
    }
    if (search_->Ended)
        return TSearchRead::srEnded;
    // Tells Await to leave the search and the queued unloads alone, whose answers come only after
    // the search's, and to let the end mark through.
    readingSearch_ = true;
    const TWait wait = Await(Path, "its load", TKind::anLoaded, Answer, nullptr, 0);
    readingSearch_ = false;
    if (wait != TWait::wAnswered)
        return TSearchRead::srLost;
    if (Answer.Kind != TKind::anResult)
        return TSearchRead::srAnswer;
    if (!Answer.Payload.empty()) {
        Break(Path, "its load", "a search's end holds more than its fields");
        return TSearchRead::srLost;
    }
    search_->Ended = true;
    return TSearchRead::srEnded;
}

// Reads the search to its end so that the answer to a later request can be reached. The frames are
// kept undecoded in the order they came, for AwaitSearch or AbandonSearch.
void TPluginRunner::DrainSearch()
{
    // search_ is tested on every turn, since an Await that loses the runner resets it.
    while (search_ && !search_->Ended) {
        const std::string path = search_->Files.empty() ? std::string("the search") : search_->Files.front().Path;
        TFrame answer;
        readingSearch_ = true;
        const TWait wait = Await(path, "its load", TKind::anLoaded, answer, nullptr, 0);
        readingSearch_ = false;
        if (wait != TWait::wAnswered)
            return;
        if (answer.Kind == TKind::anResult)
            search_->Ended = true;
        else
            search_->ReadAhead.push_back(std::move(answer));
    }
}

// Ends a search that the probes no longer follow and unloads what it has loaded for files not yet
// probed.
void TPluginRunner::AbandonSearch()
{
    DrainSearch();
    if (!search_)
        return;
    // Taken out of the member first: a malformed answer makes Register lose the runner, which
    // resets search_ while this loop still walks its files.
    TSearch search = std::move(*search_);
    search_.reset();
    // Loaded over there in turn for probes that never came: unloaded again.
    for (const TSearch::TFile &file : search.Files) {
        // The answers lie in file order, one for each file and a second after one with
        // information. For A, B, C and the answers "A with information, A's module, B refused",
        // both of A's ids are freed, B needs nothing, and the loop stops at C, which the runner
        // did not reach.
        if (search.ReadAhead.empty())
            break;
        TFrame probe = std::move(search.ReadAhead.front());
        search.ReadAhead.pop_front();
        const std::optional<TLoadedAnswer> loaded = Register(file.Path, file.Id, probe);
        if (!process_.Running())
            return;
        if (!loaded)
            continue;
        Free(file.Id);
        if (!loaded->Information || search.ReadAhead.empty())
            continue;
        TFrame module = std::move(search.ReadAhead.front());
        search.ReadAhead.pop_front();
        if (Register(file.Path, file.ClassId, module))
            Free(file.ClassId);
        if (!process_.Running())
            return;
    }
}

// Enters a plug-in whose load answer is already known. With no runner up, nothing is sent, and the
// next start loads it along with the rest. With one running it must be loaded now, because
// EnsureRunning loads only into a new process. An id is returned even if that fails; the plug-in
// is then Lost and calls to it return false.
uint32_t TPluginRunner::Adopt(const std::string &Path, const TLoadedAnswer &Loaded)
{
    Settle();
    const uint32_t id = nextId_++;
    plugins_[id] = TPlugin{Loaded.FileName.empty() ? ExpandFileName(Path) : Loaded.FileName};
    if (!process_.Running())
        return id;
    TWriter request;
    request.U32(id).U32(0).U32(0).Text(plugins_[id].Path);
    TFrame answer;
    std::optional<TLoadedAnswer> loaded;
    if (WriteFrame(channel_, TKind::rqLoad, request) &&
        Await(plugins_[id].Path, "its load", TKind::anLoaded, answer, nullptr, 0) == TWait::wAnswered) {
        try {
            loaded = ReadLoadedAnswer(answer);
        } catch (const ERunnerProtocol &e) {
            Lose(plugins_[id].Path, "its load", "broke the protocol (" + e.Message() + ") and was stopped");
        }
    }
    if (!loaded)
        plugins_[id].Lost = true;
    return id;
}

void TPluginRunner::Free(uint32_t Id)
{
    // Its answer comes before the unload's.
    Settle();
    const auto plugin = plugins_.find(Id);
    if (plugin == plugins_.end())
        return;
    // Copied because the entry is erased next, while the name is still needed for the queued
    // unload. Erasing it also keeps a restart from loading the plug-in again.
    const std::string path = plugin->second.Path;
    plugins_.erase(plugin);
    // A runner that is down has nothing left to free. The answer is read
    // before the next one, so that the unload costs no wait of its own and
    // is still done before anything else happens over there.
    if (!process_.Running())
        return;
    TWriter request;
    request.U32(Id);
    if (WriteFrame(channel_, TKind::rqFree, request))
        unloads_.push_back(path);
}

// Reads the answers to unloads already sent. It returns true with no runner too, since nothing is
// owed then; false means that the runner was lost while reading.
bool TPluginRunner::Sync()
{
    while (!unloads_.empty() && process_.Running()) {
        const std::string path = unloads_.front();
        // Taken off before the wait: Await calls Sync itself while the queue is not empty and
        // would otherwise come back to the same entry for ever.
        unloads_.pop_front();
        TFrame answer;
        if (Await(path, "its unload", TKind::anResult, answer, nullptr, 0) != TWait::wAnswered)
            return false;
    }
    unloads_.clear();
    return true;
}

// Sends one request for a loaded plug-in and waits for its result. False covers an unknown id, a
// Lost plug-in and a runner lost on the way; the request is not sent a second time, but the next
// call starts a new runner.
bool TPluginRunner::Call(uint32_t Id, const char *What, TKind Kind, const TWriter &Request,
                         std::span<const int> Handles, TFrame &Answer, SPI_PROGRESS Callback, intptr_t UserData)
{
    const auto plugin = plugins_.find(Id);
    if (plugin == plugins_.end())
        return false;
    const std::string path = plugin->second.Path;
    Settle();
    // Lost is tested twice because EnsureRunning may have restarted the runner and failed to bring
    // this very plug-in back.
    if (plugin->second.Lost || !EnsureRunning(path, What) || plugins_[Id].Lost)
        return false;
    SendDirectory();
    WriteFrame(channel_, Kind, Request, Handles);
    return Await(path, What, TKind::anResult, Answer, Callback, UserData) == TWait::wAnswered;
}
