// The current user's registry on POSIX: a REGEDIT4 text file, read only.
#include "Registry.h"
#include "RegistryFile.h"
#include "platform/kernel/Environment.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Stream.h"

// A registry file larger than this is not one a person wrote or exported.
static constexpr int64_t kMaxFileSize = 16 << 20;

std::string CurrentUserRegistryFile()
{
    std::string file = GetEnvironmentVariable("LUMORA_HKCU");
    if (!file.empty())
        return file;
    std::string config = GetEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (config.empty() || config.front() != '/') {
        const std::string home = GetEnvironmentVariable("HOME");
        if (home.empty())
            return std::string();
        config = IncludeTrailingPathDelimiter(home) + ".config";
    }
    return IncludeTrailingPathDelimiter(config) + "lumora/HKCU.reg";
}

// The whole file, or nothing when it cannot be read or is too large.
static bool ReadWholeFile(const std::string &FileName, std::string &Text)
{
    try {
        TFileStream file(FileName, fmOpenRead | fmShareDenyNone);
        const int64_t size = file.Size();
        if (size < 0 || size > kMaxFileSize)
            return false;
        Text.resize(static_cast<size_t>(size));
        file.ReadBuffer(Text.data(), size);
        return true;
    } catch (const EStreamError &) {
        return false;
    }
}

bool ReadCurrentUserKey(std::string_view Key, TRegistryValues &Values)
{
    const std::string fileName = CurrentUserRegistryFile();
    std::string text;
    if (fileName.empty() || !ReadWholeFile(fileName, text))
        return false;
    return ReadRegistryKey(text, Key, Values);
}
