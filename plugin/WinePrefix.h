// Wine for the runners of Windows plug-ins: the program, and Lumora's own
// prefix under the user's cache folder (never ~/.wine), made once.
#pragma once

#include <string>
#include <vector>

// The wine program, or empty when Wine is not installed. LUMORA_WINE names
// another one (the tests: a missing one stands for no Wine at all).
std::string WineProgram();
// $XDG_CACHE_HOME/lumora (or ~/.cache/lumora); empty when neither is known.
std::string LumoraCacheFolder();
// The prefix's folder under it.
std::string WinePrefixFolder();
// Makes the prefix when it is not there yet, under a lock so that two
// processes never make it at once; false when it cannot be made.
bool EnsureWinePrefix(const std::string &Wine);
// What a runner under Wine is started with: the prefix, no debug output, and
// a Japanese locale, so that Wine's ANSI code page is 932 as the plug-ins
// expect.
std::vector<std::string> WineEnvironment();
