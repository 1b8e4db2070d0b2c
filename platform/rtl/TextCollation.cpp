// The POSIX collation: the C library's, in the locale's encoding.
#include "platform/rtl/Text.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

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
