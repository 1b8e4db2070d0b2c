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

template <class T> T WineCall(const char *Name)
{
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr : reinterpret_cast<T>(reinterpret_cast<void *>(::GetProcAddress(kernel, Name)));
}

std::wstring ToWide(UINT CodePage, std::string_view Text)
{
    if (Text.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CodePage, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CodePage, 0, Text.data(), static_cast<int>(Text.size()), wide.data(), n);
    return wide;
}

} // namespace

std::wstring Utf8ToWide(std::string_view Text)
{
    return ToWide(CP_UTF8, Text);
}

std::string WideToUtf8(std::wstring_view Text)
{
    if (Text.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr,
                                        nullptr);
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), text.data(), n, nullptr, nullptr);
    return text;
}

std::string AnsiToUtf8(std::string_view Text)
{
    return WideToUtf8(ToWide(CP_ACP, Text));
}

std::optional<std::string> WideToAnsi(std::wstring_view Text)
{
    if (Text.empty())
        return std::string();
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Text.data(), static_cast<int>(Text.size()),
                                        nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy)
        return std::nullopt;
    std::string text(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Text.data(), static_cast<int>(Text.size()), text.data(), n,
                          nullptr, &lossy);
    if (lossy)
        return std::nullopt;
    return text;
}

std::wstring SystemPath(const std::string &HostPath)
{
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

std::string HostPath(const std::wstring &Path)
{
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

std::wstring ShortPath(const std::wstring &Path)
{
    const DWORD n = ::GetShortPathNameW(Path.c_str(), nullptr, 0);
    if (n == 0)
        return std::wstring();
    std::wstring path(n, L'\0');
    const DWORD written = ::GetShortPathNameW(Path.c_str(), path.data(), n);
    if (written == 0 || written >= n)
        return std::wstring();
    path.resize(written);
    return path;
}

bool SetFolder(const std::wstring &Folder)
{
    return !Folder.empty() && ::SetCurrentDirectoryW(Folder.c_str()) != FALSE;
}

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

LONG WINAPI EndProcess(EXCEPTION_POINTERS *Exception)
{
    ::TerminateProcess(::GetCurrentProcess(), Exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void EndOnCrash()
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(&EndProcess);
}

TStandardChannel TakeStandardChannel()
{
    TStandardChannel channel;
    HANDLE self = ::GetCurrentProcess();
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    if (!::DuplicateHandle(self, ::GetStdHandle(STD_INPUT_HANDLE), self, &in, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
        !::DuplicateHandle(self, ::GetStdHandle(STD_OUTPUT_HANDLE), self, &out, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return channel;
    channel.In = in;
    channel.Out = out;
    // What a plug-in prints goes to standard error; what it reads is nothing.
    std::fflush(stdout);
    ::_dup2(::_fileno(stderr), 1);
    ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
    const int nothing = ::_open("NUL", _O_RDONLY | _O_BINARY);
    if (nothing >= 0) {
        ::_dup2(nothing, 0);
        ::_close(nothing);
    }
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ::SetStdHandle(STD_INPUT_HANDLE, nul);
    return channel;
}

size_t ReadSome(void *Handle, void *Data, size_t Size)
{
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(Size, 1 << 24));
    if (!::ReadFile(static_cast<HANDLE>(Handle), Data, want, &n, nullptr))
        return 0;
    return n;
}

bool WriteAll(void *Handle, const void *Data, size_t Size)
{
    const auto *bytes = static_cast<const char *>(Data);
    while (Size > 0) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(Size, 1 << 24));
        if (!::WriteFile(static_cast<HANDLE>(Handle), bytes, want, &n, nullptr) || n == 0)
            return false;
        bytes += n;
        Size -= n;
    }
    return true;
}

void CloseFile(void *Handle)
{
    if (Handle != nullptr)
        ::CloseHandle(static_cast<HANDLE>(Handle));
}

} // namespace windows
