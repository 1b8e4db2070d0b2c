// The program entry's backend on Windows: the Windows API.
#include "app/ViewerBackend.h"
#include "platform/win32/Win32Backend.h"

std::unique_ptr<TBackend> MakeViewerBackend(const char *ProgramName)
{
    (void)ProgramName;
    return std::make_unique<TWin32Backend>();
}
