#include "plugin/WinePrefix.h"

#include "platform/kernel/ChildProcess.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/UserFiles.h"

namespace {

// Written into the prefix once wineboot made it whole.
constexpr const char *kReadyMark = "/lumora-ready";

bool Absolute(const std::string &Path)
{
    return !Path.empty() && Path.front() == '/';
}

} // namespace

std::string WineProgram()
{
    const std::string chosen = GetEnvironmentVariable("LUMORA_WINE");
    if (!chosen.empty())
        return FileExists(chosen) ? chosen : std::string();
    return FindProgram("wine");
}

std::string LumoraCacheFolder()
{
    // A relative XDG folder is to be ignored, as the base-directory rules say.
    const std::string cache = GetEnvironmentVariable("XDG_CACHE_HOME");
    if (Absolute(cache))
        return cache + "/lumora";
    const std::string home = GetEnvironmentVariable("HOME");
    if (Absolute(home))
        return home + "/.cache/lumora";
    return std::string();
}

std::string WinePrefixFolder()
{
    const std::string cache = LumoraCacheFolder();
    return cache.empty() ? std::string() : cache + "/wine";
}

std::vector<std::string> WineEnvironment()
{
    return {"WINEPREFIX=" + WinePrefixFolder(), "WINEDEBUG=-all", "LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8",
            // No Mono or Gecko: plug-ins need neither, and their installers would ask.
            "WINEDLLOVERRIDES=mscoree,mshtml="};
}

bool EnsureWinePrefix(const std::string &Wine)
{
    const std::string prefix = WinePrefixFolder();
    if (prefix.empty())
        return false;
    if (FileExists(prefix + kReadyMark))
        return true;
    if (!ForceFolders(LumoraCacheFolder()))
        return false;
    TFileLock lock(prefix + ".lock");
    if (!lock.Held())
        return false;
    // Another process may have made it while this one waited.
    if (FileExists(prefix + kReadyMark))
        return true;
    // A prefix left half-made is brought up to date by the same call.
    TChildProcess boot;
    TChildProcess::TOptions options;
    options.Environment = WineEnvironment();
    options.Quiet = true;
    const int nothing = -1;
    if (!boot.Start(Wine, {"wineboot", "--init"}, nothing, options))
        return false;
    if (boot.Wait() != "exit code 0")
        return false;
    return WriteFileAtomically(prefix + kReadyMark, "");
}
