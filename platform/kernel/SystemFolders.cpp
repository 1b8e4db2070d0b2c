/*
 * Answers with fixed POSIX folders and the resolved link /proc/self/exe.
 */
#include "SystemFolders.h"

#include "Files.h"


std::string ProgramPath()
{
    return RealPath("/proc/self/exe");
}

std::string SystemDirectory()
{
    return "/usr/lib";
}

std::string WindowsDirectory()
{
    return "/usr";
}
