#include "platform/kernel/Files.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "SystemMessage.h"
#include "WideText.h"
#include "Win32Api.h"

namespace {

DWORD AttributesOf(const std::string &Path)
{
    if (Path.empty())
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(Utf8ToWide(Path).c_str());
}

} // namespace

bool FileExists(const std::string &Path)
{
    const DWORD attributes = AttributesOf(Path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool DirectoryExists(const std::string &Path)
{
    const DWORD attributes = AttributesOf(Path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string GetCurrentDir()
{
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return std::string();
    std::wstring buffer(n, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(n, buffer.data());
    if (written == 0 || written >= n)
        return std::string();
    buffer.resize(written);
    return WideToUtf8(buffer);
}

void SetCurrentDir(const std::string &Dir)
{
    if (Dir.empty() || !::SetCurrentDirectoryW(Utf8ToWide(Dir).c_str())) {
        const std::string reason = SystemMessage(Dir.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError());
        throw EInOutError(Format("Cannot change to folder \"%s\". %s", Dir.c_str(), reason.c_str()));
    }
}

std::string ExpandFileName(const std::string &Path)
{
    if (Path.empty())
        return std::string();
    // The system's own rules: drive-relative paths, UNC names, both
    // separators, "." and ".." taken lexically, a trailing delimiter kept.
    const std::wstring path = Utf8ToWide(Path);
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::string();
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n)
        return std::string();
    full.resize(written);
    return WideToUtf8(full);
}
