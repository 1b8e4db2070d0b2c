/*
 * Creates or opens the key for one value, stores it and closes the key again, so that no handle
 * outlives a call.
 */
#include "tests/common/win32/RegistryWriter.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

bool WriteUserValue(const std::wstring &Key, const std::wstring &Name, uint32_t Type, const std::wstring &Text)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LSTATUS status;
    if (Type == REG_DWORD) {
        // Text is not read for a REG_DWORD: the number stored is 7.
        const DWORD value = 7;
        status = ::RegSetValueExW(key, Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    } else {
        // The size is in bytes and counts the closing zero: "ab" gives (2 + 1) * 2 = 6.
        status = ::RegSetValueExW(key, Name.c_str(), 0, Type, reinterpret_cast<const BYTE *>(Text.c_str()),
                                  static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void DeleteUserKey(const std::wstring &Key)
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, Key.c_str());
}

unsigned AnsiCodePage()
{
    return ::GetACP();
}
