// The Windows collation: the user's locale through the system's sort keys.
#include "platform/rtl/Text.h"

#include "WideText.h"
#include "Win32Api.h"

std::wstring AnsiSortKey(std::string_view S)
{
    const std::wstring wide = Utf8ToWide(S);
    if (wide.empty())
        return std::wstring();
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const int n = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.data(), static_cast<int>(wide.size()),
                                  nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0)
        return wide;
    std::string bytes(static_cast<size_t>(n), '\0');
    ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.data(), static_cast<int>(wide.size()),
                    reinterpret_cast<LPWSTR>(bytes.data()), n, nullptr, nullptr, 0);
    // A sort key is bytes ordered as unsigned; one byte per character keeps
    // that order in the key's plain comparison.
    std::wstring key(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        key[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    return key;
}
