/*
 * Holds a snapshot of one key: OpenKey loads its values into memory through ReadCurrentUserKey,
 * and ReadString then answers from that copy until CloseKey, SetRootKey or the next OpenKey drops
 * it.
 */
#include "Registry.h"

#include "RegistryFile.h"
#include "platform/rtl/Text.h"

struct TRegistry::StoredValue : TRegistryValue {
    explicit StoredValue(TRegistryValue V) : TRegistryValue(std::move(V)) {}
};

TRegistry::TRegistry(uint32_t) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY Value)
{
    CloseKey();
    rootKey_ = Value;
}

bool TRegistry::OpenKey(const std::string &Key, bool)
{
    std::string path = Key;
    if (!path.empty() && path.front() != '\\' && open_)
        path = currentPath_ + "\\" + path;
    // Runs after the join above because it clears currentPath_, and before the checks below, so a
    // failed open leaves no key open.
    CloseKey();
    if (rootKey_ != HKEY_CURRENT_USER)
        return false;
    TRegistryValues values;
    if (!ReadCurrentUserKey(path, values))
        return false;
    for (auto &[name, value] : values)
        values_.emplace(name, std::make_unique<StoredValue>(std::move(value)));
    while (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    currentPath_ = path;
    open_ = true;
    return true;
}

void TRegistry::CloseKey()
{
    open_ = false;
    currentPath_.clear();
    values_.clear();
}

std::string TRegistry::ReadString(const std::string &Name)
{
    // The map's names are in upper case, so the lookup ignores case.
    auto it = values_.find(UpperCase(Name));
    if (it == values_.end())
        return std::string();
    const StoredValue &value = *it->second;
    if (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ)
        throw ERegistryException(Format("Invalid data type for '%s'", Name.c_str()));
    return value.Data.substr(0, value.Data.find('\0'));
}
