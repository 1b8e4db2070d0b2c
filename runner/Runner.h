// The plug-in runner's loop: one request at a time from the host, in its
// order, on this one thread, each answered before the next is read. While a
// plug-in waits for the host's answer to a progress report, the requests the
// host's handler makes on the way are served first, as calls made from a
// handler are in process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/Channel.h"
#include "plugin/LocalSPIModule.h"
#include "plugin/RunnerProtocol.h"
#include "plugin/SPIModule.h"

class TRunner {
public:
    using TModuleLoader = std::unique_ptr<TSPIModule> (*)(const std::string &FileName);

    explicit TRunner(TChannel &Channel, TModuleLoader Loader = &LoadLocalSPIModule);
    ~TRunner();
    TRunner(const TRunner &) = delete;
    TRunner &operator=(const TRunner &) = delete;

    // Until the host closes its end; the exit code: 0, or 3 when the host
    // broke the protocol or went away midway.
    int Run();
    // One request. Raises ERunnerProtocol for a request out of protocol, or
    // when the host is gone.
    void Serve(runner::TFrame &Request);
    // A plug-in's progress report: the host's answer, after the requests its
    // handler made meanwhile. Never raises: it runs inside the plug-in.
    int32_t Progress(int32_t Num, int32_t Denom);

private:
    TSPIModule &Module(uint32_t Id) const;
    void Answer(runner::TKind Kind, const runner::TWriter &Payload, std::span<const int> Handles = {});
    // What a probe's request says of the classes its API version may name.
    struct TProbeClasses {
        uint32_t Required = 0;
        std::vector<std::pair<std::string, uint32_t>> Classes;
        uint32_t Other = 0;
    };
    // A module loaded and answered: whether the class's check will pass, and
    // the API version when the information was read.
    struct TLoaded {
        bool Loaded = false;
        bool Passes = false;
        std::optional<std::string> Version;
    };

    void Load(runner::TReader &In);
    static TProbeClasses ReadProbeClasses(runner::TReader &In, uint32_t Required);
    void Probe(runner::TReader &In);
    void Search(runner::TReader &In);
    // CreateSPI's steps for one file: false where its check fails, which
    // ends the host's search.
    bool ProbeOne(uint32_t Id, uint32_t ClassId, const std::string &Path, const TProbeClasses &Classes);
    // Loads Path under Id and answers.
    TLoaded LoadModule(uint32_t Id, uint32_t Required, bool ReadInformation, const std::string &Path);
    void Free(runner::TReader &In);
    void GetPluginInfo(runner::TReader &In);
    void IsSupported(runner::TReader &In);
    void GetPictureInfo(runner::TReader &In, runner::TFrame &Request);
    void GetPicture(runner::TReader &In, runner::TFrame &Request, bool Preview);
    // After a plug-in call: raises when the host went away during it.
    void CheckHost() const;

    TChannel &channel_;
    TModuleLoader loader_;
    std::map<uint32_t, std::unique_ptr<TSPIModule>> modules_;
    // The plug-ins whose picture call is waiting for a progress answer.
    std::multiset<uint32_t> working_;
    int depth_ = 0;
    bool hostLost_ = false;
};
