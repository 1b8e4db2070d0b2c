/*
 * Wraps the Win32 calls the runner needs for paths, files, modules and crashes, taking and giving
 * standard strings and plain pointers. Path conversion depends on one process-wide flag, set by
 * ServeWindowsHost, which must therefore be called before any path is converted. Failures come
 * back as empty strings, null pointers, false or nullopt.
 */
#include "WindowsCalls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace windows {

namespace {

// Wine's own conversions between Unix and DOS paths (kernel32, cdecl, results
// on the process heap); absent on Windows itself.
using TToDos = WCHAR *(__cdecl *)(const char *);
using TToUnix = char *(__cdecl *)(const WCHAR *);

// Looked up by name at run time, so the program also starts where kernel32 lacks these functions;
// callers must handle null.
template <class T> T WineCall(const char *Name)
{
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr : reinterpret_cast<T>(reinterpret_cast<void *>(::GetProcAddress(kernel, Name)));
}

bool &WindowsHost()
{
    static bool windows = false;
    return windows;
}

} // namespace

void ServeWindowsHost()
{
    WindowsHost() = true;
}

bool ServesWindowsHost()
{
    return WindowsHost();
}

// For a Windows host the path is only widened. Under Wine an absolute Unix path goes through
// Wine's conversion, and an empty result means that failed; any other path just has its slashes
// turned, "a/b" becoming "a\b".
std::wstring SystemPath(const std::string &HostPath)
{
    if (WindowsHost())
        return Utf8ToWide(HostPath);
    static const TToDos toDos = WineCall<TToDos>("wine_get_dos_file_name");
    if (toDos != nullptr && !HostPath.empty() && HostPath[0] == '/') {
        WCHAR *dos = toDos(HostPath.c_str());
        if (dos == nullptr)
            return std::wstring();
        std::wstring path(dos);
        ::HeapFree(::GetProcessHeap(), 0, dos);
        return path;
    }
    std::wstring path = Utf8ToWide(HostPath);
    if (toDos != nullptr)
        for (wchar_t &c : path)
            if (c == L'/')
                c = L'\\';
    return path;
}

// The reverse of SystemPath. Under Wine, an empty string means the path has no Unix name.
std::string HostPath(const std::wstring &Path)
{
    if (WindowsHost())
        return WideToUtf8(Path);
    static const TToUnix toUnix = WineCall<TToUnix>("wine_get_unix_file_name");
    if (toUnix == nullptr)
        return WideToUtf8(Path);
    char *unix = toUnix(Path.c_str());
    if (unix == nullptr)
        return std::string();
    std::string path(unix);
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return path;
}

// The current directory belongs to the whole process, so relative paths on every thread follow
// this change.
bool SetFolder(const std::wstring &Folder)
{
    return !Folder.empty() && ::SetCurrentDirectoryW(Folder.c_str()) != FALSE;
}

// Reads from Offset to the end, all or nothing. For a file of 100 bytes, offset 40 gives 60 bytes,
// offset 100 an empty string and offset 101 nullopt. A remainder of 1 GiB or more is refused.
std::optional<std::string> ReadFileFrom(const std::wstring &Path, int64_t Offset)
{
    HANDLE file = ::CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::string> data;
    LARGE_INTEGER size{};
    LARGE_INTEGER at{};
    at.QuadPart = Offset;
    if (Offset >= 0 && ::GetFileSizeEx(file, &size) && size.QuadPart >= Offset &&
        static_cast<uint64_t>(size.QuadPart - Offset) < (uint64_t{1} << 30) &&
        ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        std::string bytes(static_cast<size_t>(size.QuadPart - Offset), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD n = 0;
            // At most 16 MiB a call, so the count always fits a DWORD. If the file shrinks
            // meanwhile, ReadFile gives 0 bytes, the loop ends short and nothing is returned.
            const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 24));
            if (!::ReadFile(file, bytes.data() + done, want, &n, nullptr) || n == 0)
                break;
            done += n;
        }
        if (done == bytes.size())
            data = std::move(bytes);
    }
    ::CloseHandle(file);
    return data;
}

void *LoadModule(const std::wstring &Path)
{
    if (Path.empty())
        return nullptr;
    // A broken file is simply not a library: no box; the plug-in's own folder
    // is searched for the DLLs it needs, as Susie does.
    const UINT mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = ::LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetErrorMode(mode);
    return reinterpret_cast<void *>(module);
}

std::wstring ModulePath(void *Module)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(static_cast<HMODULE>(Module), buffer.data(),
                                             static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::wstring();
        // A result equal to the buffer's size means the path was cut off. The buffer doubles from
        // 260 up to 33280, past the longest path Windows allows, before giving up.
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        if (buffer.size() >= 32768)
            return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

void *ModuleSymbol(void *Module, const char *Name)
{
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(Module), Name));
}

void UnloadModule(void *Module)
{
    ::FreeLibrary(static_cast<HMODULE>(Module));
}

namespace {

// Ends the process at once with the exception's code as exit code, 0xC0000005 for an access
// violation. TerminateProcess runs no exit handlers or DLL detach code, which could hang or fault
// again in a damaged process.
LONG WINAPI EndProcess(EXCEPTION_POINTERS *Exception)
{
    ::TerminateProcess(::GetCurrentProcess(), Exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

// Without these modes a crash could put up an error box and leave the process waiting for someone
// to close it.
void EndOnCrash()
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(&EndProcess);
}

} // namespace windows
