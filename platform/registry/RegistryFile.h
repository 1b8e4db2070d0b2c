// The REGEDIT4 text that stands in for the current user's registry, read for
// one key at a time. Everything in it is outside data: a line that does not
// parse is skipped.
#pragma once

#include <cstdint>
#include <string_view>

#include "RegistryValue.h"

enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// Key is a path below HKEY_CURRENT_USER ("Software\Kuranobe", leading "\"
// allowed), compared ignoring ASCII case. True when Text is a REGEDIT4 file
// in which the key exists; its values then land in Values.
bool ReadRegistryKey(std::string_view Text, std::string_view Key, TRegistryValues &Values);
