// The current user's registry on Windows: HKEY_CURRENT_USER itself, read only.
#include "platform/registry/RegistryValue.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Text.h"
#include "WideText.h"
#include "Win32Api.h"

namespace {

// A value larger than this is no setting a person made.
constexpr DWORD kMaxValueSize = 16u << 20;

class TKey {
public:
    explicit TKey(HKEY Key) : key_(Key) {}
    TKey(const TKey &) = delete;
    TKey &operator=(const TKey &) = delete;
    ~TKey() { ::RegCloseKey(key_); }
    HKEY Get() const { return key_; }

private:
    HKEY key_;
};

std::string DataOf(DWORD Type, const std::vector<BYTE> &Data, DWORD Size)
{
    if (Type != REG_SZ && Type != REG_EXPAND_SZ)
        return std::string(reinterpret_cast<const char *>(Data.data()), Size);
    // UTF-16 stored with or without its NUL, possibly an odd byte count.
    std::wstring text(Size / sizeof(wchar_t), L'\0');
    std::copy_n(Data.data(), text.size() * sizeof(wchar_t), reinterpret_cast<BYTE *>(text.data()));
    return WideToUtf8(text);
}

} // namespace

bool ReadCurrentUserKey(std::string_view Key, TRegistryValues &Values)
{
    while (!Key.empty() && Key.front() == '\\')
        Key.remove_prefix(1);
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(Key).c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return false;
    const TKey key(opened);

    DWORD count = 0, longestName = 0;
    if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                           nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> name(static_cast<size_t>(longestName) + 1);
    for (DWORD i = 0; i < count; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        // The name first; the data then by name, with the size asked for.
        if (::RegEnumValueW(key.Get(), i, name.data(), &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            continue;
        if (size > kMaxValueSize)
            continue;
        const std::wstring valueName(name.data(), nameLength);
        std::vector<BYTE> data(static_cast<size_t>(size) + sizeof(wchar_t));
        DWORD got = size;
        if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, data.data(), &got) != ERROR_SUCCESS ||
            got > size)
            continue;
        Values[UpperCase(WideToUtf8(valueName))] = TRegistryValue{type, DataOf(type, data, got)};
    }
    return true;
}
