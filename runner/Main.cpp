// lumora-plugin-runner: loads Susie plug-ins for one host and answers its
// calls over the channel the host made when it started this program.
#include <cstdlib>
#include <string>

#include "platform/kernel/Channel.h"
#include "platform/kernel/ChildProcess.h"
#include "runner/Runner.h"
#include "runner/RunnerMemory.h"

namespace {

constexpr int kChannelHandle = 3;

} // namespace

int main(int argc, char **argv)
{
    int parent = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--parent=", 0) == 0)
            parent = std::atoi(arg.c_str() + 9);
    }
    // Nobody to answer, or a runner started by hand: there is nothing to do.
    if (parent <= 0 || !EndWithParent(parent))
        return 2;
    TakeDefaultCrashSignals();
    InstallRunnerMemory();
    TChannel channel(kChannelHandle);
    TRunner runner(channel);
    const int code = runner.Run();
    // A host gone midway leaves plug-ins in the middle of their work: none
    // of their clean-up is run.
    if (code != 0)
        std::_Exit(code);
    return 0;
}
