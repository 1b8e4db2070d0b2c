// The process's environment variables.
#pragma once

#include <string>

// The variable's value; empty when it is not set.
std::string GetEnvironmentVariable(const std::string &Name);
// Sets the variable, or removes it when Value is empty; false on failure.
bool SetEnvironmentVariable(const std::string &Name, const std::string &Value);
