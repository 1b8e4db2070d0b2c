// Dynamic libraries: load by path, full path of the loaded library, export by
// exact name, unload. A path is made absolute first, so a bare name never
// searches the system's library path.
#pragma once

#include <string>

using HMODULE = void *;

// The handle, or none when the file is not a loadable library.
HMODULE LoadLibrary(const std::string &Path);
// The library's absolute path as the dynamic loader reports it; empty on failure.
std::string GetModuleFileName(HMODULE Module);
// The export's address, or none; the name is matched exactly.
void *GetProcAddress(HMODULE Module, const char *Name);
bool FreeLibrary(HMODULE Module);
// Libraries loaded through LoadLibrary and not yet freed, for leak tests.
int LoadedLibraryCount();

// Owns one loaded library.
class TLibrary {
public:
    TLibrary() = default;
    explicit TLibrary(HMODULE Module) : module_(Module) {}
    TLibrary(TLibrary &&Other) noexcept : module_(Other.Release()) {}
    TLibrary &operator=(TLibrary &&Other) noexcept;
    TLibrary(const TLibrary &) = delete;
    TLibrary &operator=(const TLibrary &) = delete;
    ~TLibrary() { Reset(); }

    HMODULE Handle() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    HMODULE Release();
    void Reset();

private:
    HMODULE module_ = nullptr;
};
