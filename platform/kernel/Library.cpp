#include "Library.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>

#include "Files.h"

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

static const link_map *LinkMapOf(HMODULE Module)
{
    link_map *map = nullptr;
    if (Module == nullptr || !IsLoaded(Module) || ::dlinfo(Module, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

HMODULE LoadLibrary(const std::string &Path)
{
    if (Path.empty())
        return nullptr;
    // An absolute path never searches the library path, and the loader then
    // reports the same path whatever the current folder becomes later.
    const std::string full = ExpandFileName(Path);
    if (full.empty() || full.back() == '/')
        return nullptr;
    HMODULE module = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
        std::lock_guard<std::mutex> guard(Loaded().Lock);
        ++Loaded().Counts[module];
        ++Loaded().Total;
    }
    return module;
}

std::string GetModuleFileName(HMODULE Module)
{
    const link_map *map = LinkMapOf(Module);
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
        return std::string();
    return ExpandFileName(map->l_name);
}

void *GetProcAddress(HMODULE Module, const char *Name)
{
    const link_map *own = LinkMapOf(Module);
    if (own == nullptr || Name == nullptr || Name[0] == '\0')
        return nullptr;
    void *entry = ::dlsym(Module, Name);
    if (entry == nullptr)
        return nullptr;
    // dlsym also searches the library's dependencies; an export is only what
    // the library itself defines, as on Windows.
    Dl_info info{};
    link_map *definer = nullptr;
    if (::dladdr1(entry, &info, reinterpret_cast<void **>(&definer), RTLD_DL_LINKMAP) == 0 || definer != own)
        return nullptr;
    return entry;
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
    return ::dlclose(Module) == 0;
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
