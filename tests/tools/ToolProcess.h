// Runs lumora-spi as a process, as a script would: arguments, environment and
// standard input in, exit code and both output streams back.
#pragma once

#include <map>
#include <string>
#include <vector>

struct TToolResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

struct TToolRun {
    std::string Program;                        // the binary to run
    std::vector<std::string> Args;
    std::map<std::string, std::string> Env;     // the whole environment
    std::string Input;                          // written to standard input, then closed
    std::string WorkingDirectory;               // empty: the test's own
    bool ErrToTerminal = false;                 // standard error on a pseudo-terminal
    bool OutToTerminal = false;                 // standard output on one
    bool InFromTerminal = false;                // standard input from one (Input unused)
};

TToolResult RunTool(const TToolRun &Run);
