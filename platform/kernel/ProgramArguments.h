// The program's command-line arguments in UTF-8, the program's name first.
#pragma once

#include <string>
#include <vector>

// On POSIX the arguments as the shell split them; on Windows the command
// line's own UTF-16 text split by the system's rules, since main's argv is in
// the ANSI code page there and loses what the code page cannot hold.
std::vector<std::string> ProgramArguments(int Argc, char **Argv);
