// Writes the values the registry tests read, through the real registry; kept
// apart because <windows.h> and the platform's Registry.h both define HKEY.
#pragma once

#include <cstdint>
#include <string>

// Under HKEY_CURRENT_USER; Type is REG_SZ (1), REG_EXPAND_SZ (2) or REG_DWORD (4).
bool WriteUserValue(const std::wstring &Key, const std::wstring &Name, uint32_t Type, const std::wstring &Text);
void DeleteUserKey(const std::wstring &Key);
// The process's ANSI code page.
unsigned AnsiCodePage();
