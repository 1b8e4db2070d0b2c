// Local memory that the host maps: the plug-ins' own calls of kernel32's
// LocalAlloc family are redirected (their import table patched as they load)
// so that every large block lives where the host can map it. For a Linux
// host under Wine that is a file of the host's shared-memory folder, named
// by the prefix the host gave in LUMORA_SHARED_FILES; the host maps the file
// and removes it. For a Windows host it is an anonymous section, whose
// handle goes over the channel read-only. Either way the pixels the plug-in
// wrote are the pixels the host reads. Without either, or when a block
// cannot be made so, it is kernel32's own.
#pragma once

#include <cstdint>

namespace windows {

// Blocks are sections from now on: the host is a Windows program. Called
// before the first plug-in loads.
void ShareBlocksAsSections();
// Patches the imports of a plug-in just loaded.
void RedirectLocalMemory(void *Module);

struct TSharedBlock {
    int Section = -1;     // a read-only section handle, owned by the holder; or
    uint64_t Number = 0;  // the file is the prefix and this number
    uint64_t Size = 0;
    uint32_t Flags = 0;   // LMEM_FIXED or LMEM_MOVEABLE
};
// For a handle of a shared block: the block, which is forgotten here (its
// view ended) while its file or section stays for the host. False for any
// other handle.
bool HandOverSharedBlock(void *Handle, TSharedBlock &Block);

} // namespace windows
