// The POSIX path rules: "/" is the only delimiter, and identity is exact.
#include "platform/rtl/FileNames.h"

const char PathDelim = '/';
const std::string_view PathDelimiters = "/";

bool IsAbsolutePath(std::string_view Path)
{
    return !Path.empty() && Path.front() == '/';
}

bool SameFileName(std::string_view A, std::string_view B)
{
    return A == B;
}
