/*
 * Turns REGEDIT4 text into real keys and values below HKEY_CURRENT_USER. Write goes through the
 * text line by line: a key line sets the current key and notes it in keys_, and the value lines
 * after it go to WriteValue. DeleteKeys works from that list, before each Write and on
 * destruction, so one test's keys do not reach the next.
 */
#include "tests/common/UserRegistry.h"

#include <cstdlib>
#include <sstream>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

const std::string kRoot = "[HKEY_CURRENT_USER\\";

std::wstring Wide(const std::string &Text)
{
    std::wstring wide(Text.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    // Text that cannot be converted, the empty one included, becomes an empty string.
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

// A value line: "name"="text", "name"=hex(2):xx,...,00 or "name"=dword:xxxxxxxx.
void WriteValue(const std::string &Key, const std::string &Line)
{
    // The search starts behind the opening quote; the name ends at the first quote followed by an
    // equals sign, so "Path"="x" gives Path and leaves "x" with its quotes as the data.
    const size_t nameEnd = Line.find("\"=", 1);
    if (Line.empty() || Line[0] != '"' || nameEnd == std::string::npos)
        return;
    const std::string name = Line.substr(1, nameEnd - 1);
    const std::string data = Line.substr(nameEnd + 2);
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(Key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    if (data.rfind("dword:", 0) == 0) {
        // The digits are hexadecimal: dword:0000000a is stored as 10.
        const DWORD value = std::strtoul(data.c_str() + 6, nullptr, 16);
        ::RegSetValueExW(key, Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    } else {
        DWORD type = REG_SZ;
        std::string text;
        if (data.rfind("hex(2):", 0) == 0) {
            type = REG_EXPAND_SZ;
            // Each pair of digits is one byte of the text and zeros are dropped: 41,42,00 gives
            // AB. The closing zero comes back through the size passed below.
            std::istringstream bytes(data.substr(7));
            for (std::string byte; std::getline(bytes, byte, ',');)
                if (const char c = static_cast<char>(std::strtoul(byte.c_str(), nullptr, 16)); c != '\0')
                    text += c;
        } else if (data.size() >= 2 && data.front() == '"' && data.back() == '"') {
            text = data.substr(1, data.size() - 2);
        }
        const std::wstring value = Wide(text);
        ::RegSetValueExW(key, Wide(name).c_str(), 0, type, reinterpret_cast<const BYTE *>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
}

// Removes the keys a test wrote, and Susie's (the first) in any case.
void DeleteKeys(std::vector<std::string> &Keys)
{
    // A key that does not exist makes the call fail, which is ignored here.
    for (const std::string &key : Keys)
        ::RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key).c_str());
    // Keeps the first entry for the next round, so the list must not be empty when this is called.
    Keys.resize(1);
}

} // namespace

TUserRegistry::TUserRegistry()
{
    // Has to be the first entry before DeleteKeys runs, which keeps that one and forgets the
    // others.
    keys_.push_back("Software\\Kuranobe\\Susie\\Plug-in");
    DeleteKeys(keys_);
}

TUserRegistry::~TUserRegistry()
{
    DeleteKeys(keys_);
}

void TUserRegistry::Write(const std::string &Regedit4)
{
    DeleteKeys(keys_);
    std::istringstream lines(Regedit4);
    std::string key;
    for (std::string line; std::getline(lines, line);) {
        // A key line loses its root and its bracket: [HKEY_CURRENT_USER\Software\X] becomes
        // Software\X. Lines before the first key line, such as the REGEDIT4 heading, find an empty
        // key and are passed over.
        if (line.rfind(kRoot, 0) == 0 && line.back() == ']') {
            key = line.substr(kRoot.size(), line.size() - kRoot.size() - 1);
            // Noted before its values are written, so that the key is removed later whatever
            // becomes of them.
            keys_.push_back(key);
        } else if (!key.empty()) {
            WriteValue(key, line);
        }
    }
}
