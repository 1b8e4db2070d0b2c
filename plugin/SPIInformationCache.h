// What loading a Windows plug-in tells, kept between runs in a file under the
// user's cache folder, so that a search over unchanged plug-ins starts no
// Wine process: the exports, the loader's name for the file and the
// information texts, by the plug-in's full path, size and modification time.
// The file is outside data: one that does not read back whole is no cache.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/kernel/UserFiles.h"
#include "plugin/PluginRunner.h"

class TSPIInformationCache {
public:
    // The cache in File, read now; an empty File keeps nothing.
    explicit TSPIInformationCache(std::string File);
    // This process's cache, in LumoraCacheFolder().
    static TSPIInformationCache &Shared();

    // What tells whether the file at Path changed.
    static TFileStamp StampOf(const std::string &Path);

    // What the plug-in at Path told when it was last loaded with this stamp
    // by a runner of this kind.
    std::optional<TLoadedAnswer> Find(const std::string &Path, const TFileStamp &Stamp,
                                               TRunnerKind Kind) const;
    // Keeps it beside what the file holds now, and writes the file anew
    // (aside, then renamed over it), under a lock.
    void Store(const std::string &Path, const TFileStamp &Stamp, TRunnerKind Kind,
               const TLoadedAnswer &Loaded);

private:
    struct TEntry {
        TFileStamp Stamp;
        TRunnerKind Kind = TRunnerKind::rkLinux;
        TLoadedAnswer Loaded;
    };
    // Replaces the entries with what the file holds; keeps them when it
    // holds nothing readable.
    void Read();
    void Write() const;

    std::string file_;
    std::map<std::string, TEntry> entries_;
};
