/*
 * Reads and sets this process's environment variables in UTF-8, converting to and from the UTF-16
 * the system calls take.
 */
#include "platform/kernel/Environment.h"

#include "WideText.h"
#include "Win32Api.h"

std::string GetEnvironmentVariable(const std::string &Name)
{
    const std::wstring name = Utf8ToWide(Name);
    if (name.empty())
        return std::string();
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0)
            return std::string();
        // A value that fits is counted without its zero, one that does not with it: 299 characters
        // report 300, and the next round has room.
        if (n < value.size()) {
            value.resize(n);
            return WideToUtf8(value);
        }
        value.assign(n, L'\0');
    }
}

bool SetEnvironmentVariable(const std::string &Name, const std::string &Value)
{
    if (Name.empty() || Name.find('=') != std::string::npos)
        return false;
    const std::wstring name = Utf8ToWide(Name);
    // An empty value removes the variable; one that was never there counts as removed.
    if (Value.empty())
        return ::SetEnvironmentVariableW(name.c_str(), nullptr) != FALSE ||
               ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    return ::SetEnvironmentVariableW(name.c_str(), Utf8ToWide(Value).c_str()) != FALSE;
}
