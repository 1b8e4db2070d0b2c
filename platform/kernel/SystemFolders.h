// Where the program and the system keep their files.
#pragma once

#include <cstdint>
#include <string>

// The real path of the running binary (a symlink to it is resolved).
std::string ProgramPath();
// The system's folders: "/usr/lib" and "/usr" on POSIX, the system's answers
// on Windows; empty when there is none.
std::string SystemDirectory();
std::string WindowsDirectory();
// As the Windows calls, over the folders above in UTF-8: the length copied
// into Buffer (NUL-terminated), or the size needed when Size is too small, 0
// on failure.
uint32_t GetSystemDirectoryA(char *Buffer, uint32_t Size);
uint32_t GetWindowsDirectoryA(char *Buffer, uint32_t Size);
