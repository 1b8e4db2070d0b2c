/*
 * Copies the argument array into strings, tolerating an absent one.
 */
#include "ProgramArguments.h"

std::vector<std::string> ProgramArguments(int Argc, char **Argv)
{
    if (Argc <= 0 || Argv == nullptr)
        return {};
    return std::vector<std::string>(Argv, Argv + Argc);
}
