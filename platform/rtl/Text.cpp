#include "Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <clocale>
#include <vector>

std::string Format(const char *Fmt, ...)
{
    va_list args;
    va_start(args, Fmt);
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
        auto a = static_cast<unsigned char>(UpperAscii(A[i]));
        auto b = static_cast<unsigned char>(UpperAscii(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

// Folds to lower case in the user's locale and collates; falls back to the
// ASCII rule for bytes that are not valid in the locale's encoding.
static bool Widen(const std::string &S, std::wstring &Out)
{
    std::mbstate_t state{};
    const char *src = S.c_str();
    size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (n == static_cast<size_t>(-1))
        return false;
    Out.resize(n);
    src = S.c_str();
    state = std::mbstate_t{};
    std::mbsrtowcs(Out.data(), &src, n, &state);
    for (wchar_t &c : Out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return true;
}

int AnsiCompareText(const std::string &A, const std::string &B)
{
    std::wstring a, b;
    if (Widen(A, a) && Widen(B, b)) {
        int r = std::wcscoll(a.c_str(), b.c_str());
        if (r != 0)
            return r < 0 ? -1 : 1;
        return 0;
    }
    return CompareText(A, B);
}
