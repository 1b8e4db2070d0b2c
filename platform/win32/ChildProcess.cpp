// Helper processes on Windows: not built yet (the runner is a POSIX program
// so far), so none is ever started and plug-ins run in process.
#include "platform/kernel/ChildProcess.h"

#include "Win32Api.h"

bool HelperProcessesSupported()
{
    return false;
}

int CurrentProcessId()
{
    return static_cast<int>(::GetCurrentProcessId());
}

bool EndWithParent(int)
{
    return false;
}

TChildProcess::~TChildProcess() = default;

bool TChildProcess::Start(const std::string &, const std::vector<std::string> &, int, const TOptions &)
{
    return false;
}

void TChildProcess::Kill() {}

std::string TChildProcess::Wait()
{
    return std::string();
}

std::string TChildProcess::WaitFor(int)
{
    return std::string();
}

std::string TChildProcess::DescribeEnd(int Status)
{
    return "exit code " + std::to_string(Status);
}

void TakeDefaultCrashSignals() {}
