/*
 * Looks the UTF-8 path up among the process's modules, without taking a reference that would
 * itself keep the library loaded.
 */
#include "tests/common/LoadedLibrary.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

bool LoadedInThisProcess(const std::string &Path)
{
    // UTF-16 needs no more units than UTF-8 has bytes, so this is large enough; an empty path
    // converts to nothing and counts as not loaded.
    std::wstring wide(Path.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, Path.data(), static_cast<int>(Path.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    if (n <= 0)
        return false;
    wide.resize(static_cast<size_t>(n));
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, wide.c_str(), &module) != FALSE;
}
