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

static bool CollatesAsC()
{
    const char *name = std::setlocale(LC_COLLATE, nullptr);
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// Upper-cased wide text, folded as CompareText folds ASCII, so that the
// order in "C.UTF-8" is the order in "C" for ASCII names. A byte that is not valid in the locale's encoding
// becomes a lone surrogate of its own, so that every name still has a place.
static std::wstring WidenUpper(std::string_view S)
{
    std::wstring out;
    out.reserve(S.size());
    std::mbstate_t state{};
    size_t i = 0;
    while (i < S.size()) {
        // Every locale encoding here is ASCII-compatible: the common bytes
        // skip the locale's conversion.
        const auto byte = static_cast<unsigned char>(S[i]);
        if (byte < 0x80 && byte != 0) {
            out += static_cast<wchar_t>(UpperAscii(static_cast<char>(byte)));
            ++i;
            continue;
        }
        wchar_t c = 0;
        size_t n = std::mbrtowc(&c, S.data() + i, S.size() - i, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            c = static_cast<wchar_t>(0xDC00 | static_cast<unsigned char>(S[i]));
            n = 1;
            state = std::mbstate_t{};
        } else if (n == 0) {
            c = L'\0';
            n = 1;
        }
        out += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        i += n;
    }
    return out;
}

std::wstring AnsiSortKey(std::string_view S)
{
    if (CollatesAsC()) {
        std::wstring key(S.size(), L'\0');
        for (size_t i = 0; i < S.size(); ++i)
            key[i] = static_cast<wchar_t>(static_cast<unsigned char>(UpperAscii(S[i])));
        return key;
    }
    // wcsxfrm stops at a NUL; a file name never holds one.
    const std::wstring folded = WidenUpper(S);
    std::wstring key(folded.size() * 4 + 8, L'\0');
    size_t n = std::wcsxfrm(key.data(), folded.c_str(), key.size());
    if (n == static_cast<size_t>(-1))
        return folded;
    if (n >= key.size()) {
        key.assign(n + 1, L'\0');
        n = std::wcsxfrm(key.data(), folded.c_str(), key.size());
    }
    key.resize(n < key.size() ? n : key.size());
    return key;
}

int AnsiCompareText(const std::string &A, const std::string &B)
{
    int r = AnsiSortKey(A).compare(AnsiSortKey(B));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}
