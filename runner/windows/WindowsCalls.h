// The Windows calls of the runner's Windows build, kept in one file so that
// <windows.h> never meets the platform's own declarations of the same names
// (LoadLibrary, HMODULE, CloseHandle). Texts are UTF-8; the platform's
// WideText.h and PluginText.h convert them for Windows and for plug-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WideText.h"

namespace windows {

// The host is a Windows program: its paths are this system's as they
// stand, even under Wine, and its texts are the plug-ins' own, as a plug-in
// in its process gives them. Otherwise it is a Linux host under Wine, which
// names files by Unix paths and reads texts in UTF-8.
void ServeWindowsHost();
bool ServesWindowsHost();
// A host path as this system names it: from a Linux host under Wine a Unix
// path becomes its DOS form (Z:\...), and a relative path only has its
// separators turned; from a Windows host it is a Windows path already.
std::wstring SystemPath(const std::string &HostPath);
// The other way, for the paths the host shows.
std::string HostPath(const std::wstring &Path);
bool SetFolder(const std::wstring &Folder);
// The bytes of a file from Offset on, for a plug-in that is handed memory
// instead of a name no ANSI string can hold; none when it cannot be read.
std::optional<std::string> ReadFileFrom(const std::wstring &Path, int64_t Offset);

void *LoadModule(const std::wstring &Path);
std::wstring ModulePath(void *Module);
void *ModuleSymbol(void *Module, const char *Name);
void UnloadModule(void *Module);

// A crash in a plug-in ends the process at once with the exception's code,
// as a signal ends the Linux runner: no debugger, no box, nothing printed.
void EndOnCrash();

} // namespace windows
