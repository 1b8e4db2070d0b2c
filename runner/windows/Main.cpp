// lumora-plugin-runner.exe: the runner as a Windows program, for Windows DLL
// plug-ins. Its channel is its standard input and output; it ends when the
// host closes them. A Windows host names itself with --parent=ID: the runner
// then ends with it, takes its paths as they stand and hands its blocks over
// as sections; without it the host is a Linux one under Wine, whose paths
// are Unix ones and which maps files instead.
#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/kernel/Channel.h"
#include "platform/kernel/ChildProcess.h"
#include "runner/Runner.h"
#include "runner/RunnerMemory.h"
#include "SharedBlocks.h"
#include "WindowsCalls.h"

int main(int argc, char **argv)
{
    windows::EndOnCrash();
    // The locale the hosts set for themselves, which plug-ins in process
    // share: the C run-time's narrow file names and texts follow it.
    std::setlocale(LC_ALL, "");
    int parent = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--parent=", 0) == 0)
            parent = std::atoi(arg.c_str() + 9);
    }
    if (parent > 0) {
        if (!EndWithParent(parent))
            return 2;
        windows::ShareBlocksAsSections();
        windows::ServeWindowsHost();
    }
    InstallRunnerMemory();
    TChannel channel = TChannel::Standard();
    TRunner runner(channel);
    return runner.Run();
}
