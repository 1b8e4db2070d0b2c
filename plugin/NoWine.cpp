// Wine and the information cache on a Windows host: there is no Wine, and
// the runners of both machines start as fast as any program, so nothing is
// kept between runs. No runner is ever taken for one under Wine here
// (TPluginRunner::UnderWine).
#include "plugin/SPIInformationCache.h"
#include "plugin/WinePrefix.h"

std::string WineProgram()
{
    return std::string();
}

std::string LumoraCacheFolder()
{
    return std::string();
}

std::string WinePrefixFolder()
{
    return std::string();
}

bool EnsureWinePrefix(const std::string &)
{
    return false;
}

std::vector<std::string> WineEnvironment()
{
    return {};
}

TSPIInformationCache::TSPIInformationCache(std::string File) : file_(std::move(File)) {}

TSPIInformationCache &TSPIInformationCache::Shared()
{
    static TSPIInformationCache cache{std::string()};
    return cache;
}

TFileStamp TSPIInformationCache::StampOf(const std::string &)
{
    return {};
}

std::optional<TLoadedAnswer> TSPIInformationCache::Find(const std::string &, const TFileStamp &, TRunnerKind) const
{
    return std::nullopt;
}

void TSPIInformationCache::Store(const std::string &, const TFileStamp &, TRunnerKind, const TLoadedAnswer &) {}
