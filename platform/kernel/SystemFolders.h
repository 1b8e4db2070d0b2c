// Where the program and the system keep their files.
#pragma once

#include <cstdint>
#include <string>

// The real path of the running binary (a symlink to it is resolved).
std::string ProgramPath();
// As the Windows calls: the length copied into Buffer (NUL-terminated), or
// the size needed when Size is too small, 0 on failure.
uint32_t GetSystemDirectoryA(char *Buffer, uint32_t Size);   // "/usr/lib"
uint32_t GetWindowsDirectoryA(char *Buffer, uint32_t Size);  // "/usr"
