#include "SystemFolders.h"

#include "Files.h"

#include <cstring>

std::string ProgramPath()
{
    return RealPath("/proc/self/exe");
}

// The Windows convention: the length copied, or the size needed (with its
// NUL) when Buffer is too small.
static uint32_t CopyFolder(const char *Folder, char *Buffer, uint32_t Size)
{
    const auto length = static_cast<uint32_t>(std::strlen(Folder));
    if (Buffer == nullptr || Size <= length)
        return length + 1;
    std::memcpy(Buffer, Folder, length + 1);
    return length;
}

uint32_t GetSystemDirectoryA(char *Buffer, uint32_t Size)
{
    return CopyFolder("/usr/lib", Buffer, Size);
}

uint32_t GetWindowsDirectoryA(char *Buffer, uint32_t Size)
{
    return CopyFolder("/usr", Buffer, Size);
}
