// The system's dynamic loader beneath Library.h, which keeps the count of
// handles and checks every handle first: dlopen here (DynamicLoader.cpp),
// LoadLibraryW in platform/win32/.
#pragma once

#include <string>

// FullPath is absolute; none when the file is not a loadable library.
void *LoaderOpen(const std::string &FullPath);
// The library's absolute path; empty on failure.
std::string LoaderPath(void *Module);
// Only what the library itself exports, not its dependencies' symbols.
void *LoaderSymbol(void *Module, const char *Name);
bool LoaderClose(void *Module);
