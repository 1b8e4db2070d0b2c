// Texts at the Windows API: UTF-8 inside the program, UTF-16 at every call,
// and the ANSI code page where plug-ins expect it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// An invalid UTF-8 sequence becomes U+FFFD, as Windows converts it.
std::wstring Utf8ToWide(std::string_view Text);
// A lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view Text);

// The text in the ANSI code page, or none when the code page cannot hold
// every character (no best-fit substitutes: a look-alike names another file).
std::optional<std::string> WideToAnsi(std::wstring_view Text);
std::wstring AnsiToWide(std::string_view Text);
