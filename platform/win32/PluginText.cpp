/*
 * Converts text between the program's UTF-8 and the ANSI code page that plug-ins use.
 */
#include "platform/kernel/PluginText.h"

#include "WideText.h"
#include "Win32Api.h"

std::string PluginTextToUtf8(std::string_view Text)
{
    return WideToUtf8(AnsiToWide(Text));
}

std::optional<std::string> PluginFileName(const std::string &Path)
{
    const std::wstring wide = Utf8ToWide(Path);
    // The long name is preferred; the short one is a fallback for characters the code page cannot
    // hold, and it needs a file that exists, as the system looks it up on disk.
    if (std::optional<std::string> ansi = WideToAnsi(wide))
        return ansi;
    // The short name is ASCII whenever the volume makes one.
    const DWORD n = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (n == 0)
        return std::nullopt;
    std::wstring shortName(n, L'\0');
    const DWORD written = ::GetShortPathNameW(wide.c_str(), shortName.data(), n);
    if (written == 0 || written >= n)
        return std::nullopt;
    shortName.resize(written);
    return WideToAnsi(shortName);
}
