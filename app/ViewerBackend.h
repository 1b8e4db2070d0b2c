// The window backend of this build. Exactly one file defines it, the one
// CMake picks for the platform: main_qt.cpp or main_win32.cpp.
#pragma once

#include <memory>

#include "platform/ui/Backend.h"

std::unique_ptr<TBackend> MakeViewerBackend(const char *ProgramName);
