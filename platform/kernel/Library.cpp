#include "Library.h"

#include <map>
#include <mutex>

#include "DynamicLoader.h"
#include "Files.h"
#include "platform/rtl/FileNames.h"

// Every handle LoadLibrary gave out, with its load count: the loader's calls
// are never handed a handle it did not make, and leak tests read the total.
struct TLoadedModules {
    std::mutex Lock;
    std::map<HMODULE, int> Counts;
    int Total = 0;
};

// Never destroyed: libraries may still be freed by objects that outlive
// every static of this file.
static TLoadedModules &Loaded()
{
    static auto *loaded = new TLoadedModules();
    return *loaded;
}

static bool IsLoaded(HMODULE Module)
{
    std::lock_guard<std::mutex> guard(Loaded().Lock);
    return Loaded().Counts.count(Module) != 0;
}

HMODULE LoadLibrary(const std::string &Path)
{
    if (Path.empty())
        return nullptr;
    // An absolute path never searches the library path, and the loader then
    // reports the same path whatever the current folder becomes later.
    const std::string full = ExpandFileName(Path);
    if (full.empty() || IsPathDelimiter(full.back()))
        return nullptr;
    HMODULE module = LoaderOpen(full);
    if (module != nullptr) {
        std::lock_guard<std::mutex> guard(Loaded().Lock);
        ++Loaded().Counts[module];
        ++Loaded().Total;
    }
    return module;
}

std::string GetModuleFileName(HMODULE Module)
{
    if (Module == nullptr || !IsLoaded(Module))
        return std::string();
    return LoaderPath(Module);
}

void *GetProcAddress(HMODULE Module, const char *Name)
{
    if (Module == nullptr || !IsLoaded(Module) || Name == nullptr || Name[0] == '\0')
        return nullptr;
    return LoaderSymbol(Module, Name);
}

bool FreeLibrary(HMODULE Module)
{
    {
        TLoadedModules &loaded = Loaded();
        std::lock_guard<std::mutex> guard(loaded.Lock);
        auto it = loaded.Counts.find(Module);
        if (it == loaded.Counts.end())
            return false;
        if (--it->second == 0)
            loaded.Counts.erase(it);
        --loaded.Total;
    }
    return LoaderClose(Module);
}

int LoadedLibraryCount()
{
    std::lock_guard<std::mutex> guard(Loaded().Lock);
    return Loaded().Total;
}

TLibrary &TLibrary::operator=(TLibrary &&Other) noexcept
{
    if (this != &Other) {
        Reset();
        module_ = Other.Release();
    }
    return *this;
}

HMODULE TLibrary::Release()
{
    HMODULE m = module_;
    module_ = nullptr;
    return m;
}

void TLibrary::Reset()
{
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
}
