// Standard streams: whether one is connected to a terminal, for output that
// only makes sense on one (a progress bar redrawn in place), and its mode.
#pragma once

#include <cstdio>

bool IsTerminal(std::FILE *File);
// Makes a standard stream carry bytes as they are, for pictures written to or
// read from a pipe; Windows' text mode would turn "\n" into "\r\n".
void UseBinaryMode(std::FILE *File);
