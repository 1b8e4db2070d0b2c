// Local memory that the host maps: the plug-ins' own calls of kernel32's
// LocalAlloc family are redirected (their import table patched as they load)
// so that every large block lives in a file of the host's shared-memory
// folder, named by the prefix the host gave in LUMORA_SHARED_FILES. The host
// maps the block that comes back and removes the file: the pixels the
// plug-in wrote are the pixels it reads, with no copy. Without the prefix,
// or when a file cannot be made, the block is kernel32's own.
#pragma once

#include <cstdint>

namespace windows {

// Patches the imports of a plug-in just loaded.
void RedirectLocalMemory(void *Module);

struct TSharedBlock {
    uint64_t Number = 0;  // the file is the prefix and this number
    uint64_t Size = 0;
    uint32_t Flags = 0;   // LMEM_FIXED or LMEM_MOVEABLE
};
// For a handle of a shared block: the block, which is forgotten here (its
// view ended) while its file stays for the host. False for any other handle.
bool HandOverSharedBlock(void *Handle, TSharedBlock &Block);

} // namespace windows
