/*
 * Reads and changes environment variables through the C library, copying each value out.
 */
#include "Environment.h"

#include <cstdlib>

std::string GetEnvironmentVariable(const std::string &Name)
{
    const char *value = std::getenv(Name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

bool SetEnvironmentVariable(const std::string &Name, const std::string &Value)
{
    // POSIX names cannot be empty or hold "="; refusing them here covers removal and setting
    // alike.
    if (Name.empty() || Name.find('=') != std::string::npos)
        return false;
    if (Value.empty())
        return ::unsetenv(Name.c_str()) == 0;
    return ::setenv(Name.c_str(), Value.c_str(), 1) == 0;
}
