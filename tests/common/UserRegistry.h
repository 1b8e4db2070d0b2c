// The current user's registry as a test sets it up, from the text of a
// REGEDIT4 file: on POSIX that file itself, which LUMORA_HKCU names; on
// Windows its keys written to the real HKEY_CURRENT_USER (strings, hex(2)
// and dword values, taken as they stand), and removed again afterwards.
// Without a Write, Susie's key is absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"

class TUserRegistry {
public:
    TUserRegistry();
    ~TUserRegistry();
    TUserRegistry(const TUserRegistry &) = delete;
    TUserRegistry &operator=(const TUserRegistry &) = delete;

    // Replaces what an earlier Write set.
    void Write(const std::string &Regedit4);

private:
    TTempFolder folder_;
    std::optional<std::string> saved_;
    std::vector<std::string> keys_;
};
