// What the command line asks for before any window exists: the help text,
// the version, or the viewer itself.
#pragma once

#include <string>
#include <vector>

enum class TCommandLineAction { clRun, clHelp, clVersion };

// Arguments as the shell split them, the program first. Only the first
// argument is looked at, as only the first names a picture.
TCommandLineAction CommandLineAction(const std::vector<std::string> &Arguments);
std::string HelpText();
std::string VersionText();
