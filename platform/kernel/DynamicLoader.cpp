/*
 * Wraps the ELF loader's dlopen family behind the platform-neutral loader calls. The loader's link
 * map serves as a library's identity: it gives the path, and it tells a library's own symbols from
 * those of its dependencies.
 */
#include "DynamicLoader.h"

#include <dlfcn.h>
#include <link.h>

#include "BinaryKind.h"

#include "Files.h"

static const link_map *LinkMapOf(void *Module)
{
    link_map *map = nullptr;
    if (::dlinfo(Module, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

void *LoaderOpen(const std::string &FullPath)
{
    // RTLD_NOW makes a library with unresolved functions fail here, not at its first call;
    // RTLD_LOCAL keeps its symbols from resolving references in libraries loaded later.
    return ::dlopen(FullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string LoaderPath(void *Module)
{
    const link_map *map = LinkMapOf(Module);
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
        return std::string();
    return ExpandFileName(map->l_name);
}

void *LoaderSymbol(void *Module, const char *Name)
{
    const link_map *own = LinkMapOf(Module);
    if (own == nullptr)
        return nullptr;
    void *entry = ::dlsym(Module, Name);
    if (entry == nullptr)
        return nullptr;
    // dlsym also searches the library's dependencies; an export is only what
    // the library itself defines, as on Windows.
    Dl_info info{};
    // dladdr1 names the object that holds the address; any object other than Module's own means
    // the symbol came from a dependency.
    link_map *definer = nullptr;
    if (::dladdr1(entry, &info, reinterpret_cast<void **>(&definer), RTLD_DL_LINKMAP) == 0 || definer != own)
        return nullptr;
    return entry;
}

bool LoaderClose(void *Module)
{
    return ::dlclose(Module) == 0;
}

TBinaryKind NativeBinaryKind()
{
    return TBinaryKind::bkElf;
}
