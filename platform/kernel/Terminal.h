// Whether a standard stream is connected to a terminal, for output that only
// makes sense on one (a progress bar redrawn in place).
#pragma once

#include <cstdio>

bool IsTerminal(std::FILE *File);
