/*
 * Converts between property values and their stored text. The parsers accept a text as a whole or
 * report failure, through an empty optional or a false result that leaves the output untouched.
 */
#include "platform/ui/PropertyText.h"

#include <charconv>

#include "platform/rtl/Text.h"

std::optional<int64_t> PropertyInteger(const std::string &Value)
{
    int64_t n = 0;
    const char *end = Value.data() + Value.size();
    auto [ptr, ec] = std::from_chars(Value.data(), end, n);
    // from_chars stops at the first character that doesn't fit, so "12x" parses as 12 with ptr
    // short of end; a number beyond 64 bits sets ec.
    if (ec != std::errc() || ptr != end || Value.empty())
        return std::nullopt;
    return n;
}

bool PropertyBoolean(const std::string &Value, bool &Result)
{
    if (SameText(Value, "True")) {
        Result = true;
        return true;
    }
    if (SameText(Value, "False")) {
        Result = false;
        return true;
    }
    return false;
}

std::string BooleanText(bool Value)
{
    return Value ? "True" : "False";
}

std::optional<std::vector<std::string>> PropertySet(const std::string &Value)
{
    if (Value.size() < 2 || Value.front() != '[' || Value.back() != ']')
        return std::nullopt;
    std::vector<std::string> members;
    std::string current;
    auto flush = [&] {
        size_t first = current.find_first_not_of(' ');
        size_t last = current.find_last_not_of(' ');
        // A member of spaces only is skipped: "[]" gives an empty list and "[a, ,b]" gives a and
        // b.
        if (first != std::string::npos)
            members.push_back(current.substr(first, last - first + 1));
        current.clear();
    };
    for (size_t i = 1; i + 1 < Value.size(); ++i) {
        if (Value[i] == ',')
            flush();
        else
            current += Value[i];
    }
    // No comma follows the last member, so it is still in current.
    flush();
    return members;
}
