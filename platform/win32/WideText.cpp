/*
 * Converts between UTF-16 and either UTF-8 or the ANSI code page, measuring with a first call and
 * filling with a second. Lengths are passed explicitly, so the input needs no terminator and
 * embedded nulls are kept. The UTF-8 and widening directions return an empty string on failure,
 * while WideToAnsi reports it as no value.
 */
#include "WideText.h"

#include <climits>

#include "Win32Api.h"

namespace {

// The API counts in int; longer texts do not reach it in one piece.
int Length(size_t Size)
{
    // The -1 marks a text too long for the API, so callers can tell it from an empty one.
    return Size > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(Size);
}

std::wstring ToWide(UINT CodePage, DWORD Flags, std::string_view Text)
{
    const int n = Length(Text.size());
    if (n <= 0)
        return std::wstring();
    const int wide = ::MultiByteToWideChar(CodePage, Flags, Text.data(), n, nullptr, 0);
    if (wide <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(CodePage, Flags, Text.data(), n, out.data(), wide);
    return out;
}

} // namespace

std::wstring Utf8ToWide(std::string_view Text)
{
    return ToWide(CP_UTF8, 0, Text);
}

std::string WideToUtf8(std::wstring_view Text)
{
    const int n = Length(Text.size());
    if (n <= 0)
        return std::string();
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), n, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), n, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::optional<std::string> WideToAnsi(std::wstring_view Text)
{
    const int n = Length(Text.size());
    if (n < 0)
        return std::nullopt;
    // Empty text is a valid result here, and the API would reject a zero length as an error.
    if (n == 0)
        return std::string();
    BOOL lost = FALSE;
    // A character the code page lacks sets the flag already while measuring, so a lossy name is
    // refused before anything is allocated.
    const int bytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Text.data(), n, nullptr, 0, nullptr, &lost);
    if (bytes <= 0 || lost)
        return std::nullopt;
    std::string out(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Text.data(), n, out.data(), bytes, nullptr, &lost);
    if (lost)
        return std::nullopt;
    return out;
}

std::wstring AnsiToWide(std::string_view Text)
{
    return ToWide(CP_ACP, 0, Text);
}
