/*
 * Remembers what loaded plug-ins answered in a map that is mirrored to one file: a magic line, a
 * count, then the entries in the runner protocol's encoding. Lookups use memory alone, while
 * storing reads the file again, adds one entry and rewrites the whole. Read and Write must handle
 * the same fields in the same order.
 */
#include "plugin/SPIInformationCache.h"

#include <cstring>

#include "plugin/RunnerProtocol.h"
#include "plugin/WinePrefix.h"

using namespace runner;

namespace {

// Compared in full before anything is decoded. A change to the entry layout needs a different text
// here, or files in the earlier layout would be misread.
constexpr char kMagic[] = "Lumora plug-in information 1\n";
// Far more than any collection of plug-ins needs.
constexpr size_t kMaxFile = 16 * 1024 * 1024;
constexpr uint32_t kMaxEntries = 65536;

} // namespace

TSPIInformationCache::TSPIInformationCache(std::string File) : file_(std::move(File))
{
    Read();
}

TSPIInformationCache &TSPIInformationCache::Shared()
{
    // Without a cache folder the name is empty, so Read returns at once, Store does nothing and
    // every Find misses.
    static TSPIInformationCache cache(LumoraCacheFolder().empty() ? std::string()
                                                                  : LumoraCacheFolder() + "/plugins.cache");
    return cache;
}

TFileStamp TSPIInformationCache::StampOf(const std::string &Path)
{
    return FileStamp(Path);
}

std::optional<TLoadedAnswer> TSPIInformationCache::Find(const std::string &Path, const TFileStamp &Stamp,
                                                                 TRunnerKind Kind) const
{
    const auto it = entries_.find(Path);
    // A negative size never matches, not even an equal stamp. The map holds one entry per path, so
    // storing a file for another runner kind replaces the earlier answer.
    if (it == entries_.end() || Stamp.Size < 0 || !(it->second.Stamp == Stamp) || it->second.Kind != Kind)
        return std::nullopt;
    return it->second.Loaded;
}

void TSPIInformationCache::Store(const std::string &Path, const TFileStamp &Stamp, TRunnerKind Kind,
                                 const TLoadedAnswer &Loaded)
{
    if (file_.empty() || Stamp.Size < 0)
        return;
    const size_t slash = file_.find_last_of('/');
    // The lock file lies in the same folder as the cache, so the folder must exist before the lock
    // is taken.
    if (slash == std::string::npos || !ForceFolders(file_.substr(0, slash)))
        return;
    // Another process may have kept plug-ins of its own meanwhile: read
    // again and add, so that neither loses the other's.
    TFileLock lock(file_ + ".lock");
    Read();
    // Set after Read, so the new answer wins over whatever the file held for this path.
    entries_[Path] = TEntry{Stamp, Kind, Loaded};
    // Without the lock the entry serves this process only; writing anyway could overwrite what
    // another process is adding.
    if (lock.Held())
        Write();
}

void TSPIInformationCache::Read()
{
    std::string text;
    if (file_.empty() || !ReadSmallFile(file_, kMaxFile, text))
        return;
    const size_t magic = std::strlen(kMagic);
    if (text.compare(0, magic, kMagic) != 0)
        return;
    // Filled apart from entries_, so that leaving halfway keeps the earlier entries untouched.
    std::map<std::string, TEntry> entries;
    try {
        TReader in({reinterpret_cast<const uint8_t *>(text.data()) + magic, text.size() - magic});
        const uint32_t count = in.U32();
        if (count > kMaxEntries)
            return;
        for (uint32_t i = 0; i < count; ++i) {
            const std::string path = in.Text();
            TEntry entry;
            entry.Stamp.Size = in.I64();
            entry.Stamp.ModifiedNanoseconds = in.I64();
            const uint32_t kind = in.U32();
            // Checked as a plain number, before the cast could produce a kind that does not exist.
            if (kind > static_cast<uint32_t>(TRunnerKind::rkWindows64))
                return;
            entry.Kind = static_cast<TRunnerKind>(kind);
            entry.Loaded.Exports = in.U32();
            // Nine exports use bits 0 to 8, so 511 is the full set and 512 the first value with an
            // unknown bit.
            if (entry.Loaded.Exports >= (TSPIExports{1} << SPIExportCount))
                return;
            entry.Loaded.FileName = in.Text();
            if (in.Boolean())
                entry.Loaded.Information = in.Information();
            entries[path] = std::move(entry);
        }
        in.End();
    } catch (const ERunnerProtocol &) {
        // One undecodable entry discards the whole file, not just that entry.
        return;
    }
    entries_ = std::move(entries);
}

void TSPIInformationCache::Write() const
{
    TWriter out;
    out.U32(static_cast<uint32_t>(entries_.size()));
    for (const auto &[path, entry] : entries_) {
        out.Text(path).I64(entry.Stamp.Size).I64(entry.Stamp.ModifiedNanoseconds);
        out.U32(static_cast<uint32_t>(entry.Kind)).U32(entry.Loaded.Exports).Text(entry.Loaded.FileName);
        // The flag tells Read whether an information block follows.
        out.Boolean(entry.Loaded.Information.has_value());
        if (entry.Loaded.Information)
            out.Information(*entry.Loaded.Information);
    }
    std::string text = kMagic;
    text.append(reinterpret_cast<const char *>(out.Data().data()), out.Data().size());
    WriteFileAtomically(file_, text);
}
