/*
 * Rebuilds the argument list from the process's wide command line, ignoring the parameters passed
 * in, so characters outside the ANSI code page survive. The system returns the array and its
 * strings as one block, hence the single release.
 */
#include "platform/kernel/ProgramArguments.h"

#include "WideText.h"
#include "Win32Api.h"

#include <shellapi.h>

std::vector<std::string> ProgramArguments(int, char **)
{
    int count = 0;
    LPWSTR *arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr)
        return {};
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        out.push_back(WideToUtf8(arguments[i]));
    ::LocalFree(arguments);
    return out;
}
