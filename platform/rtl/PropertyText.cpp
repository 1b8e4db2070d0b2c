/*
 * Converts property values to and from text. Parsers return nullopt for text they cannot take in
 * full, so a caller can tell a bad value from zero, False or an empty set.
 */
#include "PropertyText.h"

#include <charconv>

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view S)
{
    const size_t first = S.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return S.substr(first, S.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

std::optional<int64_t> PropertyInteger(const std::string &Value)
{
    int64_t n = 0;
    const char *end = Value.data() + Value.size();
    auto [ptr, ec] = std::from_chars(Value.data(), end, n);
    // The whole text must be consumed: "12x" stops at "x" and fails, as do a leading blank and a
    // number too large for int64_t.
    if (ec != std::errc() || ptr != end || Value.empty())
        return std::nullopt;
    return n;
}

std::optional<bool> PropertyBoolean(const std::string &Value)
{
    if (SameText(Value, "True"))
        return true;
    if (SameText(Value, "False"))
        return false;
    return std::nullopt;
}

std::string BooleanText(bool Value)
{
    return Value ? "True" : "False";
}

std::optional<size_t> PropertyIdent(std::string_view Value, std::span<const char *const> Names)
{
    for (size_t i = 0; i < Names.size(); ++i)
        if (SameText(Value, Names[i]))
            return i;
    return std::nullopt;
}

std::optional<uint32_t> PropertySet(const std::string &Value, std::span<const char *const> Names)
{
    const std::string_view text = Trim(Value);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    const std::string_view body = Trim(text.substr(1, text.size() - 2));
    uint32_t bits = 0;
    // "[]" is a valid set with no members, not a failure.
    if (body.empty())
        return bits;
    size_t start = 0;
    for (;;) {
        const size_t comma = body.find(',', start);
        // For the last name comma is npos, and substr cuts the huge length to what remains.
        const std::optional<size_t> at = PropertyIdent(Trim(body.substr(start, comma - start)), Names);
        if (!at || *at >= 32)
            return std::nullopt;
        // With names a, b, c, "[c, a]" gives 4 | 1 = 5, which SetText writes as "[a,c]". A
        // repeated name changes nothing.
        bits |= 1u << *at;
        if (comma == std::string_view::npos)
            return bits;
        start = comma + 1;
    }
}

std::string SetText(uint32_t Bits, std::span<const char *const> Names)
{
    std::string text = "[";
    for (size_t i = 0; i < Names.size() && i < 32; ++i) {
        if ((Bits & (1u << i)) == 0)
            continue;
        // A length above 1 means a name already follows the bracket.
        if (text.size() > 1)
            text += ",";
        text += Names[i];
    }
    return text + "]";
}
