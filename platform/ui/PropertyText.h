// The text forms of property values in a stored description: integers,
// "True"/"False", identifiers and sets ("[spsSusieDir, spsAppDir]").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

std::optional<int64_t> PropertyInteger(const std::string &Value);
// Sets Result and returns true for "True" or "False" (any letter case).
bool PropertyBoolean(const std::string &Value, bool &Result);
std::string BooleanText(bool Value);
// The members of a set text; none for text that is not a set.
std::optional<std::vector<std::string>> PropertySet(const std::string &Value);
