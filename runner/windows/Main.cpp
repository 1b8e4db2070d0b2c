// lumora-plugin-runner.exe: the runner as a Windows program, for Windows DLL
// plug-ins. Its channel is its standard input and output; it ends when the
// host closes them.
#include "platform/kernel/Channel.h"
#include "runner/Runner.h"
#include "runner/RunnerMemory.h"
#include "WindowsCalls.h"

int main()
{
    windows::EndOnCrash();
    InstallRunnerMemory();
    TChannel channel(0);
    TRunner runner(channel);
    return runner.Run();
}
