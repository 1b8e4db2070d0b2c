/*
 * Formats, folds and compares byte strings. SameText rests on CompareText, which folds byte by
 * byte without allocating; AnsiCompareText instead builds two collation keys on each call, so
 * sorting many texts is cheaper with stored keys.
 */
#include "Text.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char *Fmt, ...)
{
    va_list args;
    va_start(args, Fmt);
    // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
    // the writing pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, Fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, Fmt, args);
    }
    va_end(args);
    return out;
}

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string UpperCase(std::string_view S)
{
    std::string out(S);
    for (char &c : out)
        c = UpperAscii(c);
    return out;
}

std::string LowerCase(std::string_view S)
{
    std::string out(S);
    for (char &c : out)
        c = LowerAscii(c);
    return out;
}

bool SameText(std::string_view A, std::string_view B)
{
    return CompareText(A, B) == 0;
}

int CompareText(std::string_view A, std::string_view B)
{
    size_t n = A.size() < B.size() ? A.size() : B.size();
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so bytes from 0x80 up sort after ASCII.
        auto a = static_cast<unsigned char>(UpperAscii(A[i]));
        auto b = static_cast<unsigned char>(UpperAscii(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    // A prefix sorts first: "ab" comes before "ABC".
    return A.size() < B.size() ? -1 : 1;
}

int AnsiCompareText(const std::string &A, const std::string &B)
{
    int r = AnsiSortKey(A).compare(AnsiSortKey(B));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}
