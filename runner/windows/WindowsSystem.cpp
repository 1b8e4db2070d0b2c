// The rest of the platform that the runner's Windows build uses: its current
// folder, named as the host names it.
#include "platform/kernel/Files.h"

#include "platform/rtl/Exception.h"
#include "WindowsCalls.h"

void SetCurrentDir(const std::string &Dir)
{
    if (!windows::SetFolder(windows::SystemPath(Dir)))
        throw EInOutError("Cannot change to folder \"" + Dir + "\".");
}
