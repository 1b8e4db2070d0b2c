// The plug-in runner's loop: one request at a time from the host, in its
// order, on this one thread, each answered before the next is read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/kernel/Channel.h"
#include "plugin/RunnerProtocol.h"
#include "plugin/SPIModule.h"

class TRunner {
public:
    explicit TRunner(TChannel &Channel) : channel_(Channel) {}

    // Until the host closes its end; the exit code.
    int Run();
    // One request; false when the runner has to end. Raises ERunnerProtocol
    // for a request out of protocol.
    bool Serve(runner::TFrame &Request);

private:
    TSPIModule &Module(uint32_t Id) const;
    void Answer(runner::TKind Kind, const runner::TWriter &Payload, std::span<const int> Handles = {});
    void Load(runner::TReader &In);
    void Probe(runner::TReader &In);
    // Loads Path under Id and answers; the API version when the information
    // was read, none otherwise.
    std::optional<std::string> LoadModule(uint32_t Id, uint32_t Required, bool ReadInformation,
                                          const std::string &Path);
    void GetPluginInfo(runner::TReader &In);
    void IsSupported(runner::TReader &In);
    void GetPictureInfo(runner::TReader &In, runner::TFrame &Request);
    void GetPicture(runner::TReader &In, runner::TFrame &Request, bool Preview);

    TChannel &channel_;
    std::map<uint32_t, std::unique_ptr<TSPIModule>> modules_;
};
