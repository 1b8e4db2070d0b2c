// Text functions of the run-time library. Texts are byte strings in UTF-8,
// the multi-byte code page on this platform; case folding touches ASCII only.
#pragma once

#include <string>
#include <string_view>

// printf-style formatting into a std::string.
std::string Format(const char *Fmt, ...) __attribute__((format(printf, 1, 2)));

std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);

// Equal when both have the same length and the same bytes after a-z are
// mapped to A-Z; no other byte is folded.
bool SameText(std::string_view A, std::string_view B);
// Ordering with a-z folded to A-Z: negative, zero or positive.
int CompareText(std::string_view A, std::string_view B);

// The locale's case-insensitive collation, for sorted lists and listings:
// negative, zero or positive. In the "C" locale it is CompareText's order.
int AnsiCompareText(const std::string &A, const std::string &B);
// A key whose plain order is AnsiCompareText's order, for sorting many texts
// at the price of one collation each.
std::wstring AnsiSortKey(std::string_view S);
