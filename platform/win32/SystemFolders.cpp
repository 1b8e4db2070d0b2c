#include "platform/kernel/SystemFolders.h"

#include <vector>

#include "WideText.h"
#include "Win32Api.h"

namespace {

std::string FolderOf(UINT (WINAPI *Get)(LPWSTR, UINT))
{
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
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return WideToUtf8(std::wstring_view(buffer.data(), n));
        if (buffer.size() >= 32768)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string SystemDirectory()
{
    return FolderOf(&::GetSystemDirectoryW);
}

std::string WindowsDirectory()
{
    return FolderOf(&::GetWindowsDirectoryW);
}
