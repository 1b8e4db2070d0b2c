#include "Registry.h"

#include "RegistryFile.h"
#include "platform/kernel/Environment.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"

struct TRegistry::StoredValue : TRegistryValue {
    explicit StoredValue(TRegistryValue V) : TRegistryValue(std::move(V)) {}
};

// A registry file larger than this is not one a person wrote or exported.
static constexpr int64_t kMaxFileSize = 16 << 20;

std::string CurrentUserRegistryFile()
{
    std::string file = GetEnvironmentVariable("LUMORA_HKCU");
    if (!file.empty())
        return file;
    std::string config = GetEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (config.empty() || config.front() != '/') {
        const std::string home = GetEnvironmentVariable("HOME");
        if (home.empty())
            return std::string();
        config = IncludeTrailingPathDelimiter(home) + ".config";
    }
    return IncludeTrailingPathDelimiter(config) + "lumora/HKCU.reg";
}

// The whole file, or nothing when it cannot be read or is too large.
static bool ReadWholeFile(const std::string &FileName, std::string &Text)
{
    try {
        TFileStream file(FileName, fmOpenRead | fmShareDenyNone);
        const int64_t size = file.Size();
        if (size < 0 || size > kMaxFileSize)
            return false;
        Text.resize(static_cast<size_t>(size));
        file.ReadBuffer(Text.data(), size);
        return true;
    } catch (const EStreamError &) {
        return false;
    }
}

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
    CloseKey();
    if (rootKey_ != HKEY_CURRENT_USER)
        return false;
    const std::string fileName = CurrentUserRegistryFile();
    std::string text;
    if (fileName.empty() || !ReadWholeFile(fileName, text))
        return false;
    TRegistryValues values;
    if (!ReadRegistryKey(text, path, values))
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
    auto it = values_.find(UpperCase(Name));
    if (it == values_.end())
        return std::string();
    const StoredValue &value = *it->second;
    if (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ)
        throw ERegistryException(Format("Invalid data type for '%s'", Name.c_str()));
    return value.Data.substr(0, value.Data.find('\0'));
}
