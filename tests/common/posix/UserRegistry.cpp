/*
 * Points LUMORA_HKCU at a file in the temporary folder, which does not exist until Write makes it,
 * and sets the variable back on destruction.
 */
#include "tests/common/UserRegistry.h"

#include <cstdlib>

#include "platform/kernel/Environment.h"

TUserRegistry::TUserRegistry()
{
    if (const char *hkcu = std::getenv("LUMORA_HKCU"))
        saved_ = hkcu;
    SetEnvironmentVariable("LUMORA_HKCU", folder_ / "HKCU.reg");
}

TUserRegistry::~TUserRegistry()
{
    SetEnvironmentVariable("LUMORA_HKCU", saved_.value_or(""));
}

void TUserRegistry::Write(const std::string &Regedit4)
{
    folder_.Write("HKCU.reg", Regedit4);
}
