/*
 * Replays a REGEDIT4 text from top to bottom to learn what one key would hold after an import.
 * TLineReader joins continued lines, ReadRegistryKey follows the section headers and tracks
 * whether the target key exists and whether the current section is its own, and value lines inside
 * that section go through ParseValueLine and ParseData into the map. Later lines win over earlier
 * ones, and a deletion undoes what was gathered so far. The parsers report bad input as an empty
 * optional instead of throwing.
 */
#include "RegistryFile.h"

#include <optional>

#include "platform/rtl/Text.h"

namespace {

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Counting the carriage return as blank lets CRLF text read like LF text; the line feed is absent
// because Raw splits on it.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimLeft(std::string_view S)
{
    while (!S.empty() && IsBlank(S.front()))
        S.remove_prefix(1);
    return S;
}

std::string_view TrimRight(std::string_view S)
{
    while (!S.empty() && IsBlank(S.back()))
        S.remove_suffix(1);
    return S;
}

std::string_view Trim(std::string_view S)
{
    return TrimRight(TrimLeft(S));
}

bool StartsWithText(std::string_view S, std::string_view Prefix)
{
    return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

// A key path without its leading and trailing "\", in upper case.
std::string NormalizeKey(std::string_view Path)
{
    while (!Path.empty() && Path.front() == '\\')
        Path.remove_prefix(1);
    while (!Path.empty() && Path.back() == '\\')
        Path.remove_suffix(1);
    return UpperCase(Path);
}

// True when Path is Key itself or one of its ancestors.
bool Covers(const std::string &Path, const std::string &Key)
{
    // The backslash check keeps the match on whole names: SOFTWARE covers SOFTWARE\APP but not
    // SOFTWARES. An empty path is the root and covers every key.
    return Path == Key || Path.empty() ||
           (Key.size() > Path.size() && Key.compare(0, Path.size(), Path) == 0 && Key[Path.size()] == '\\');
}

// A quoted text with the escapes \\ and \"; S starts at the opening quote
// and is left just past the closing one.
std::optional<std::string> ParseQuoted(std::string_view &S)
{
    if (S.empty() || S.front() != '"')
        return std::nullopt;
    std::string out;
    size_t i = 1;
    while (i < S.size()) {
        char c = S[i];
        if (c == '"') {
            S.remove_prefix(i + 1);
            return out;
        }
        // A backslash before another character is kept as it stands, so \n yields two characters.
        if (c == '\\' && i + 1 < S.size() && (S[i + 1] == '\\' || S[i + 1] == '"')) {
            out += S[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return std::nullopt;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One to MaxDigits hex digits, the whole of S.
std::optional<uint32_t> ParseHexNumber(std::string_view S, size_t MaxDigits)
{
    if (S.empty() || S.size() > MaxDigits)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : S) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Each digit shifts in four bits: 1f gives 1, then 1 * 16 + 15 = 31. Eight digits, the
        // largest limit passed here, just fill the 32 bits.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// "01,02, ff": bytes of one or two hex digits; an empty list is no bytes.
std::optional<std::string> ParseHexBytes(std::string_view S)
{
    std::string out;
    S = Trim(S);
    if (S.empty())
        return out;
    for (;;) {
        size_t comma = S.find(',');
        // For the last item comma is npos and substr takes the rest. An empty item fails, so a
        // trailing comma as in 01,02, rejects the whole list.
        auto byte = ParseHexNumber(Trim(S.substr(0, comma)), 2);
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
        if (comma == std::string_view::npos)
            return out;
        S.remove_prefix(comma + 1);
    }
}

std::optional<TRegistryValue> ParseData(std::string_view S)
{
    TRegistryValue value;
    if (!S.empty() && S.front() == '"') {
        auto text = ParseQuoted(S);
        if (!text || !Trim(S).empty())
            return std::nullopt;
        value.Type = REG_SZ;
        value.Data = std::move(*text);
        return value;
    }
    if (StartsWithText(S, "dword:")) {
        auto number = ParseHexNumber(Trim(S.substr(6)), 8);
        if (!number)
            return std::nullopt;
        value.Type = REG_DWORD;
        // Lowest byte first, as the registry stores a DWORD: dword:0000001f becomes 1F 00 00 00.
        for (int i = 0; i < 4; ++i)
            value.Data += static_cast<char>(*number >> (8 * i) & 0xFF);
        return value;
    }
    if (StartsWithText(S, "hex:")) {
        value.Type = REG_BINARY;
        S.remove_prefix(4);
    } else if (StartsWithText(S, "hex(")) {
        // For hex(2):41,00 close is 5, the type is the hex number 2, and dropping 7 characters
        // leaves 41,00.
        size_t close = S.find(')');
        if (close == std::string_view::npos || close + 1 >= S.size() || S[close + 1] != ':')
            return std::nullopt;
        auto type = ParseHexNumber(S.substr(4, close - 4), 8);
        if (!type)
            return std::nullopt;
        value.Type = *type;
        S.remove_prefix(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(S);
    if (!bytes)
        return std::nullopt;
    value.Data = std::move(*bytes);
    return value;
}

// "name"=data or @=data; "name"=- removes the value.
void ParseValueLine(std::string_view Line, TRegistryValues &Values)
{
    std::string name;
    if (Line.front() == '@') {
        Line.remove_prefix(1);
    } else {
        auto quoted = ParseQuoted(Line);
        if (!quoted)
            return;
        name = std::move(*quoted);
    }
    Line = TrimLeft(Line);
    if (Line.empty() || Line.front() != '=')
        return;
    Line = Trim(Line.substr(1));
    std::string key = UpperCase(name);
    if (Line == "-") {
        Values.erase(key);
        return;
    }
    // Data that does not parse leaves an earlier value of the same name in place.
    if (auto value = ParseData(Line))
        Values[key] = std::move(*value);
}

// Yields the logical lines of Text: a value line that ends in "\" goes on
// in the next line, as regedit splits long hex data.
class TLineReader {
public:
    explicit TLineReader(std::string_view Text) : text_(Text) {}

    bool Next(std::string &Line)
    {
        if (pos_ >= text_.size())
            return false;
        Line.assign(TrimLeft(Raw()));
        if (!Line.empty() && (Line.front() == '"' || Line.front() == '@')) {
            // Raw has cut trailing blanks, so they cannot hide the backslash. On the last line of
            // the text it stays, and the data then fails to parse.
            while (!Line.empty() && Line.back() == '\\' && pos_ < text_.size()) {
                Line.pop_back();
                Line.append(TrimLeft(Raw()));
            }
        }
        return true;
    }

private:
    std::string_view Raw()
    {
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos)
            end = text_.size();
        std::string_view line = text_.substr(pos_, end - pos_);
        // May pass the end of the text by one; Next tests pos_ before each call, which keeps
        // substr in range.
        pos_ = end + 1;
        return TrimRight(line);
    }

    std::string_view text_;
    size_t pos_ = 0;
};

} // namespace

bool ReadRegistryKey(std::string_view Text, std::string_view Key, TRegistryValues &Values)
{
    Values.clear();
    // Skips a UTF-8 byte order mark, which would otherwise spoil the header comparison.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    TLineReader reader(Text);
    std::string line;
    bool header = false;
    while (!header && reader.Next(line)) {
        if (line.empty())
            continue;
        // The first line that is not empty must be the header; even a comment before it fails the
        // read.
        if (!SameText(line, "REGEDIT4"))
            return false;
        header = true;
    }
    if (!header)
        return false;

    const std::string target = NormalizeKey(Key);
    bool exists = target.empty();
    bool inTarget = false;
    while (reader.Next(line)) {
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '"' || line.front() == '@') {
            if (inTarget)
                ParseValueLine(line, Values);
            continue;
        }
        if (line.front() != '[')
            continue;
        // Values after a broken key line belong to no key we know.
        inTarget = false;
        // A line that starts with [ and ends with ] has at least two characters, so size - 2 below
        // cannot wrap.
        if (line.back() != ']')
            continue;
        std::string_view name = Trim(std::string_view(line).substr(1, line.size() - 2));
        const bool remove = !name.empty() && name.front() == '-';
        if (remove)
            name.remove_prefix(1);
        // The root name must end there or be followed by a backslash, so a longer name that merely
        // starts with it is not taken.
        if (!StartsWithText(name, kRoot) || (name.size() > kRoot.size() && name[kRoot.size()] != '\\'))
            continue;
        const std::string path = NormalizeKey(name.substr(kRoot.size()));
        if (remove) {
            // Deleting the key or an ancestor forgets its values; a later section can bring it
            // back. Deleting the root is ignored.
            if (Covers(path, target) && !path.empty()) {
                exists = false;
                Values.clear();
            }
            continue;
        }
        inTarget = path == target;
        // A key that holds a key exists, as importing the file creates it.
        if (Covers(target, path))
            exists = true;
    }
    if (!exists)
        Values.clear();
    return exists;
}
