/*
 * Carries out file and folder operations through the wide Windows API while callers keep to UTF-8.
 * One attribute lookup serves both existence tests, and the path queries size a buffer to the
 * system's answer and give an empty string on failure. Renaming, deleting and opening report
 * failure through errno, with Windows codes mapped by ErrnoOf, whereas changing the folder throws.
 * No state is kept here, but the current folder belongs to the whole process, so setting it
 * changes how relative paths resolve everywhere.
 */
#include "platform/kernel/Files.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "SystemMessage.h"
#include "WideText.h"
#include "Win32Api.h"

namespace {

// An empty path gets the same answer as a missing file, so both existence tests return false for
// it without asking the system.
DWORD AttributesOf(const std::string &Path)
{
    if (Path.empty())
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(Utf8ToWide(Path).c_str());
}

// Folds Windows codes into the few errno values callers can tell apart: a file held open by
// another process reads as EACCES, like a denied one, and an unlisted code becomes EIO.
int ErrnoOf(DWORD Code)
{
    switch (Code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    default: return EIO;
    }
}

} // namespace

bool FileExists(const std::string &Path)
{
    const DWORD attributes = AttributesOf(Path);
    // The failure value has all bits set, so it must be ruled out before any single bit is tested;
    // otherwise a missing path would look like a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool DirectoryExists(const std::string &Path)
{
    const DWORD attributes = AttributesOf(Path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string GetCurrentDir()
{
    // With no buffer the call returns the size including the terminator, and on success the length
    // without it: for "C:\x" n is 5 and written is 4.
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return std::string();
    std::wstring buffer(n, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(n, buffer.data());
    // Another thread may switch to a longer folder between the two calls; the result is then a
    // required size of at least n, and the buffer holds no usable path.
    if (written == 0 || written >= n)
        return std::string();
    buffer.resize(written);
    return WideToUtf8(buffer);
}

void SetCurrentDir(const std::string &Dir)
{
    if (Dir.empty() || !::SetCurrentDirectoryW(Utf8ToWide(Dir).c_str())) {
        // An empty name never reaches the system, so there is no last error to read and a fixed
        // code supplies the text.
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
    // Same two-step sizing as in GetCurrentDir. The path need not exist, since the expansion works
    // on the text and the current folder.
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

std::FILE *OpenFile(const std::string &FileName, const char *Mode)
{
    const std::wstring name = Utf8ToWide(FileName);
    if (name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Any mode with an "x" takes the path below, which opens for binary writing whatever else the
    // mode says.
    if (std::strchr(Mode, 'x') == nullptr) {
        std::FILE *file = ::_wfopen(name.c_str(), Utf8ToWide(Mode).c_str());
        return file;
    }
    // The C library here knows no "x": create through the system, which does.
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // CREATE_NEW fails when the name is taken, and that arrives here as EEXIST.
        errno = ErrnoOf(::GetLastError());
        return nullptr;
    }
    // On success the descriptor owns the handle and later the stream owns the descriptor, so each
    // failure below closes just the outermost owner reached so far.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EIO;
        return nullptr;
    }
    std::FILE *file = ::_fdopen(fd, "wb");
    if (file == nullptr)
        ::_close(fd);
    return file;
}

bool RenameFile(const std::string &OldName, const std::string &NewName)
{
    // An existing file under the new name is replaced. Without the copy flag, a move to another
    // volume fails.
    if (::MoveFileExW(Utf8ToWide(OldName).c_str(), Utf8ToWide(NewName).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

bool DeleteFile(const std::string &FileName)
{
    if (::DeleteFileW(Utf8ToWide(FileName).c_str()))
        return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

std::string RealPath(const std::string &Path)
{
    if (Path.empty())
        return std::string();
    // The name of the open file or folder as the system resolves it, every
    // junction and link followed.
    HANDLE h = ::CreateFileW(Utf8ToWide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    // A result that does not fit is the size needed, so the buffer grows to it and the call is
    // repeated once. With 300 returned for the 260 characters of MAX_PATH, the second buffer holds
    // 301.
    if (n >= name.size()) {
        name.assign(n + 1, L'\0');
        n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(h);
    if (n == 0 || n >= name.size())
        return std::string();
    name.resize(n);
    // The answer is in the long-path form: "\\?\C:\x" or "\\?\UNC\server\x".
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0)
        name = L"\\\\" + name.substr(8);
    else if (name.rfind(L"\\\\?\\", 0) == 0)
        name.erase(0, 4);
    return WideToUtf8(name);
}
