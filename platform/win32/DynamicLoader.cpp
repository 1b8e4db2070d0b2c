#include "platform/kernel/DynamicLoader.h"

#include "platform/kernel/BinaryKind.h"

#include <vector>

#include "WideText.h"

// The one file that calls Windows' GetProcAddress and FreeLibrary, which
// Win32Api.h hides behind the platform's functions of the same names.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

void *LoaderOpen(const std::string &FullPath)
{
    const std::wstring path = Utf8ToWide(FullPath);
    if (path.empty())
        return nullptr;
    // The plug-in's own folder is searched for the DLLs it needs, as Susie
    // does; no message box for a broken file, it is simply not a library.
    const UINT mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetErrorMode(mode);
    return module;
}

std::string LoaderPath(void *Module)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(static_cast<HMODULE>(Module), buffer.data(),
                                             static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return WideToUtf8(std::wstring_view(buffer.data(), n));
        if (buffer.size() >= 32768)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

void *LoaderSymbol(void *Module, const char *Name)
{
    // GetProcAddress finds only the module's own exports (a forwarded one is
    // still the module's export); a name is matched exactly.
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(Module), Name));
}

bool LoaderClose(void *Module)
{
    return ::FreeLibrary(static_cast<HMODULE>(Module)) != FALSE;
}

TBinaryKind NativeBinaryKind()
{
    return sizeof(void *) == 8 ? TBinaryKind::bkPE64 : TBinaryKind::bkPE32;
}
