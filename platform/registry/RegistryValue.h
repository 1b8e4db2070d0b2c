// One key's values as TRegistry holds them, whichever store they came from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct TRegistryValue {
    uint32_t Type = 0;  // REG_NONE
    std::string Data;   // the text of a string in UTF-8, else the bytes as stored
};

// Keyed by the value's name in upper case ("" is the default value "@").
using TRegistryValues = std::map<std::string, TRegistryValue>;

// The values of a key below HKEY_CURRENT_USER ("Software\Kuranobe", leading
// "\" allowed); false when the key does not exist or cannot be read. The
// store is the platform's: a REGEDIT4 file on POSIX (CurrentUserKey.cpp), the
// real registry on Windows (platform/win32/).
bool ReadCurrentUserKey(std::string_view Key, TRegistryValues &Values);
