// TRegistry over the current user's registry, read only: on POSIX a REGEDIT4
// text file, $LUMORA_HKCU when set, else $XDG_CONFIG_HOME/lumora/HKCU.reg
// (~/.config/lumora/HKCU.reg); on Windows HKEY_CURRENT_USER itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Object.h"

LUMORA_EXCEPTION(ERegistryException, Exception);

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003Fu;

// The file that stands in for HKEY_CURRENT_USER on POSIX; empty when there
// is none.
std::string CurrentUserRegistryFile();

class TRegistry : public TObject {
    LUMORA_CLASS(TRegistry, TObject)
public:
    explicit TRegistry(uint32_t Access = KEY_ALL_ACCESS);
    ~TRegistry() override;

    HKEY RootKey() const { return rootKey_; }
    void SetRootKey(HKEY Value);
    // Opens an existing key by a path from the root ("\Software\..."), or
    // from the open key when the path has no leading "\"; a missing or
    // unreadable store is a key that does not open. The store is read only,
    // so a missing key is never created, whatever CanCreate says.
    bool OpenKey(const std::string &Key, bool CanCreate);
    void CloseKey();
    // The open key's path from the root, without a leading "\".
    const std::string &CurrentPath() const { return currentPath_; }
    // A missing value reads as empty text; a value that is neither a string
    // nor an expandable string raises ERegistryException. The text is taken up
    // to its first NUL, nothing expanded.
    std::string ReadString(const std::string &Name);

private:
    struct StoredValue;
    HKEY rootKey_ = HKEY_CURRENT_USER;
    bool open_ = false;
    std::string currentPath_;
    std::map<std::string, std::unique_ptr<StoredValue>> values_;
};
