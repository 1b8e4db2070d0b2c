// The host's side of the plug-in runner: the one helper process that loads
// this collection's plug-ins and answers calls, started on first use and
// reused. A call that crashes it, outlives LUMORA_PLUGIN_TIMEOUT seconds or
// answers out of protocol is that call failing: the event is reported once on
// standard error, and the next call starts a new runner that loads the same
// plug-ins again (no new search).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spi.h>

#include "platform/kernel/Channel.h"
#include "platform/kernel/ChildProcess.h"
#include "plugin/RunnerAnswers.h"
#include "plugin/RunnerProtocol.h"
#include "plugin/SPIModule.h"

// Which runner a plug-in needs: the Linux one for ELF plug-ins, or the
// Windows one of the DLL's machine, started under Wine on a Linux host and
// as it stands on a Windows one.
enum class TRunnerKind : uint8_t { rkLinux, rkWindows32, rkWindows64 };
// The runner of the plug-ins this system's own loader takes: rkLinux on
// POSIX, the build's machine on Windows.
TRunnerKind NativeRunnerKind();

class TPluginRunner {
public:
    explicit TPluginRunner(TRunnerKind Kind = NativeRunnerKind());
    ~TPluginRunner();
    TPluginRunner(const TPluginRunner &) = delete;
    TPluginRunner &operator=(const TPluginRunner &) = delete;

    // The runner of this process's plug-ins of a kind, shared by every remote
    // module of that kind and ended with the last of them.
    static std::shared_ptr<TPluginRunner> Shared(TRunnerKind Kind = NativeRunnerKind());

    TRunnerKind Kind() const { return kind_; }
    // A Windows runner on a Linux host.
    bool UnderWine() const;
    // Whether blocks and memory may travel as shared handles; else inline.
    bool CarriesHandles() const { return !UnderWine(); }

    // Loads a plug-in under a new id; none when it cannot be loaded (a crash
    // on the way included).
    std::optional<TLoadedAnswer> Load(const std::string &Path, TSPIExports Required, uint32_t &Id);
    // Load for CreateSPI's probe: when the probe tells its information, the
    // runner goes on to load the module of the class its API version names,
    // and answers that too; the next Load of that path and class takes it
    // without a round trip of its own.
    std::optional<TLoadedAnswer> Probe(const std::string &Path, TSPIExports Required,
                                       const TSPIProbeClasses &Classes, uint32_t &Id);
    // Starts the runner, quietly, when none runs: ahead of a search.
    void Prestart();
    // The files a search is about to probe, in this order (none: the search
    // is over). The first probe of them sends them all in one request; the
    // runner works through them while the host takes each answer in turn,
    // and stops where the search stops, at a file that fails its check.
    void Expect(const std::vector<std::string> &Paths);
    void Free(uint32_t Id);
    // A plug-in known to load, whose load told what Loaded holds, under a new
    // id: loaded by the runner when it starts, or at once when it runs.
    uint32_t Adopt(const std::string &Path, const TLoadedAnswer &Loaded);

    // One call: Request goes out, the answer of kind anResult comes back in
    // Answer; progress reports on the way go to Callback. False when the call
    // was lost (reported already). What names the call in the report.
    bool Call(uint32_t Id, const char *What, runner::TKind Kind, const runner::TWriter &Request,
              std::span<const int> Handles, runner::TFrame &Answer, SPI_PROGRESS Callback = nullptr,
              intptr_t UserData = 0);

    // An answer that broke the protocol after it was read: the runner is
    // stopped, reported as for every lost call.
    void Break(const std::string &Path, const char *What, const std::string &Message);

    // The shared runner's process id once every unload sent is done; 0 when
    // none runs (for tests).
    static int RunningProcessId(TRunnerKind Kind = NativeRunnerKind());

private:
    struct TPlugin {
        std::string Path;
        bool Lost = false;  // would not load again after a restart
    };
    // The class module a probe's answer announced, not yet taken by Load.
    struct TPending {
        std::string Path;
        TSPIExports Required = 0;
        uint32_t Id = 0;
        bool FromSearch = false;
    };
    // A search request under way: the files it named and not yet taken, and
    // the answers read ahead while another answer was awaited.
    struct TSearch {
        struct TFile {
            std::string Path;
            uint32_t Id = 0;
            uint32_t ClassId = 0;
        };
        std::deque<TFile> Files;
        TSPIExports Required = 0;
        const TSPIProbeClasses *Classes = nullptr;
        std::deque<runner::TFrame> ReadAhead;
        bool Ended = false;
    };
    enum class TSearchRead : uint8_t { srAnswer, srEnded, srLost };
    enum class TWait : uint8_t { wAnswered, wLost };

    // The answer of a load, read: the plug-in registered under Id, or none.
    std::optional<TLoadedAnswer> Register(const std::string &Path, uint32_t Id, runner::TFrame &Answer);
    // Reads an announced class module nobody took, and frees it.
    void Settle();
    // The search's next answer; srEnded once the runner stopped it.
    TSearchRead AwaitSearch(const std::string &Path, runner::TFrame &Answer);
    void StartSearch(const std::string &Path, TSPIExports Required, const TSPIProbeClasses &Classes);
    // Reads the rest of the search's answers ahead.
    void DrainSearch();
    // The search went another way: what it loaded and nobody took is freed.
    void AbandonSearch();
    TWait AwaitPending(const TPending &Pending, runner::TFrame &Answer);
    bool EnsureRunning(const std::string &ForPath, const char *What);
    bool Start(const std::string &ForPath, bool Quiet = false);
    bool AwaitHello(const std::string &ForPath);
    void Stop();
    // Sends the folder this process is in, when it changed since the last call.
    void SendDirectory();
    // Reads the answers of the unloads sent; false when the runner was lost.
    bool Sync();
    TWait Await(const std::string &Path, const char *What, runner::TKind Expected, runner::TFrame &Answer,
                SPI_PROGRESS Callback, intptr_t UserData);
    void Lose(const std::string &Path, const char *What, const std::string &Happened);
    void RemoveBlocksLeft() const;

    TRunnerKind kind_;
    TChildProcess process_;
    TChannel channel_;
    std::map<uint32_t, TPlugin> plugins_;
    uint32_t nextId_ = 1;
    std::string directory_;
    // The plug-ins whose unload is sent and not yet answered, in order.
    std::deque<std::string> unloads_;
    std::optional<TPending> pending_;
    std::deque<std::string> plan_;
    std::optional<TSearch> search_;
    bool readingSearch_ = false;
    bool helloDue_ = false;
    // Counts the runners started, so that a call learns when the one it was
    // made to was lost by a call of its progress handler.
    uint64_t generation_ = 0;
};
