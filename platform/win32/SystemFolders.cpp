/*
 * Finds the program's own path and the system's folders as UTF-8. Both folder queries share
 * FolderOf, which takes the API function as a parameter.
 */
#include "platform/kernel/SystemFolders.h"

#include "platform/kernel/DynamicLoader.h"
#include "WideText.h"
#include "Win32Api.h"

namespace {

std::string FolderOf(UINT (WINAPI *Get)(LPWSTR, UINT))
{
    // The first call counts the terminator, the second does not: "C:\Windows" gives n = 11 and
    // written = 10.
    const UINT n = Get(nullptr, 0);
    if (n == 0)
        return std::string();
    std::wstring buffer(n, L'\0');
    const UINT written = Get(buffer.data(), n);
    if (written == 0 || written >= n)
        return std::string();
    buffer.resize(written);
    return WideToUtf8(buffer);
}

} // namespace

std::string ProgramPath()
{
    // The program's own module is the null one.
    return LoaderPath(nullptr);
}

std::string SystemDirectory()
{
    return FolderOf(&::GetSystemDirectoryW);
}

std::string WindowsDirectory()
{
    return FolderOf(&::GetWindowsDirectoryW);
}
