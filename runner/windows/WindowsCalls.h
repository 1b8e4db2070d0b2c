// The Windows calls of the runner's Windows build, kept in one file so that
// <windows.h> never meets the platform's own declarations of the same names
// (LoadLibrary, HMODULE, CloseHandle). Texts are UTF-8 unless named ANSI: the
// code page of the plug-ins, 932 on a Japanese system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace windows {

std::wstring Utf8ToWide(std::string_view Text);
std::string WideToUtf8(std::wstring_view Text);
// The plug-in's texts: ANSI to UTF-8, and back. None when a character has no
// ANSI form.
std::string AnsiToUtf8(std::string_view Text);
std::optional<std::string> WideToAnsi(std::wstring_view Text);

// A host path as this system names it: under Wine a Unix path becomes its
// DOS form (Z:\...); elsewhere it is a Windows path already. A relative path
// only has its separators turned.
std::wstring SystemPath(const std::string &HostPath);
// The other way, for the paths the host shows.
std::string HostPath(const std::wstring &Path);
// The 8.3 name of an existing file; empty when there is none.
std::wstring ShortPath(const std::wstring &Path);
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

// The host's channel is this process's standard input and output, as Wine
// maps them from the socket the host started it with. Taken once, at the
// start: the standard handles then point elsewhere, so that a plug-in that
// prints cannot write into the channel.
struct TStandardChannel {
    void *In = nullptr;
    void *Out = nullptr;
};
TStandardChannel TakeStandardChannel();
// Some bytes, at most Size; 0 when the other end is gone.
size_t ReadSome(void *Handle, void *Data, size_t Size);
bool WriteAll(void *Handle, const void *Data, size_t Size);
void CloseFile(void *Handle);

} // namespace windows
