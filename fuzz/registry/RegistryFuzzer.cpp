// Any bytes as the current user's registry file: the key opens or not,
// whatever the lines are, without a fault.
#include <string>
#include <string_view>

#include "platform/registry/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string_view text(reinterpret_cast<const char *>(Data), Size);
    TRegistryValues values;
    ReadRegistryKey(text, "\\Software\\Kuranobe\\Susie\\Plug-in", values);
    // The same bytes below a header and a key, so that the value lines are
    // reached without the fuzzer having to find the header first.
    const std::string framed = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n" + std::string(text);
    ReadRegistryKey(framed, "\\Software\\Kuranobe\\Susie\\Plug-in", values);
    return 0;
}
