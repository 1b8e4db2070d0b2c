// The Windows path rules: "\" and "/" both separate, a drive's ":" ends its
// prefix, and file identity ignores case, as NTFS and FAT compare names.
#include "platform/rtl/FileNames.h"

#include "WideText.h"
#include "Win32Api.h"

const char PathDelim = '\\';
const std::string_view PathDelimiters = "\\/:";

bool IsAbsolutePath(std::string_view Path)
{
    // "C:\x" and "\\server\share"; "\x" and "C:x" depend on the current drive
    // or its folder.
    if (Path.size() >= 3 && Path[1] == ':' && (Path[2] == '\\' || Path[2] == '/'))
        return true;
    return Path.size() >= 2 && (Path[0] == '\\' || Path[0] == '/') && (Path[1] == '\\' || Path[1] == '/');
}

bool SameFileName(std::string_view A, std::string_view B)
{
    if (A == B)
        return true;
    const std::wstring a = Utf8ToWide(A);
    const std::wstring b = Utf8ToWide(B);
    // The file system's own rule: the invariant upper-case table, not a locale's.
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}
