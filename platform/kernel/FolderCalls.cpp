// The Windows-style calls over the platform's folders.
#include "SystemFolders.h"

#include <cstring>

// The Windows convention: the length copied, or the size needed (with its
// NUL) when Buffer is too small.
static uint32_t CopyFolder(const std::string &Folder, char *Buffer, uint32_t Size)
{
    if (Folder.empty())
        return 0;
    const auto length = static_cast<uint32_t>(Folder.size());
    if (Buffer == nullptr || Size <= length)
        return length + 1;
    std::memcpy(Buffer, Folder.c_str(), length + 1);
    return length;
}

uint32_t GetSystemDirectoryA(char *Buffer, uint32_t Size)
{
    return CopyFolder(SystemDirectory(), Buffer, Size);
}

uint32_t GetWindowsDirectoryA(char *Buffer, uint32_t Size)
{
    return CopyFolder(WindowsDirectory(), Buffer, Size);
}
