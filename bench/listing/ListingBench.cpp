// Reading a folder of 100,000 files into the viewer's folder listing, beside
// `ls -f DIR | LC_ALL=C sort -f` run as processes and beside the same work in
// this process (readdir and a case-insensitive sort of the names). The mask is
// the one the viewer builds from Lumora's own plug-ins.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/Files.h"
#include "platform/ui/FileListBox.h"
#include "tests/common/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int FileCount = 100000;
// What FormCreate makes of "*.bmp" and the first extension entry of each plug-in.
const std::string ViewerMask = "*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.gif;*.webp;*.tif;*.tiff";

// A camera's, a scanner's and a download folder's names, mixed, with
// extensions in both cases and some files that are no pictures.
std::string NameOf(int I)
{
    static const char *const stems[] = {"IMG_", "dsc", "Photo ", "scan-", "Bild", "写真", "P", "screenshot_"};
    static const char *const extensions[] = {".jpg", ".JPG", ".jpeg", ".png", ".PNG", ".gif", ".bmp",
                                             ".BMP", ".webp", ".tif", ".txt", ".mp4", ".Jpg", ".xmp"};
    const unsigned hash = static_cast<unsigned>(I) * 2654435761u;
    char number[16];
    // A permutation of 0..99999, so that names are unique and not made in their sorted order.
    std::snprintf(number, sizeof number, "%05d", static_cast<int>(static_cast<long long>(I) * 7919 % FileCount));
    return std::string(stems[(hash >> 24) % std::size(stems)]) + number +
           extensions[(hash >> 16) % std::size(extensions)];
}

class TBigFolder {
public:
    TBigFolder()
    {
        for (int i = 0; i < FileCount; ++i)
            std::ofstream(folder_ / NameOf(i));
    }
    const std::string &Path() const { return folder_.Path(); }

private:
    TTempFolder folder_;
};

const TBigFolder &Folder()
{
    static const TBigFolder folder;
    return folder;
}

void BM_FileListBoxRead(benchmark::State &State)
{
    const std::string home = GetCurrentDir();
    TFileListBox list(nullptr);
    list.SetMask(ViewerMask);
    list.SetDirectory(Folder().Path());
    const int entries = list.Count();
    // The listing reads anew when the mask changes; letter case does not change what it matches.
    std::string other = ViewerMask;
    std::transform(other.begin(), other.end(), other.begin(), [](char C) { return C == 'p' ? 'P' : C; });
    bool flip = false;
    for (auto _ : State) {
        flip = !flip;
        list.SetMask(flip ? other : ViewerMask);
        if (list.Count() != entries)
            State.SkipWithError("the listing changed between reads");
    }
    State.counters["entries"] = entries;
    State.counters["files/s"] = benchmark::Counter(double(FileCount) * double(State.iterations()), benchmark::Counter::kIsRate);
    SetCurrentDir(home);
}
BENCHMARK(BM_FileListBoxRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LsSortProcesses(benchmark::State &State)
{
    const std::string command = "ls -f '" + Folder().Path() + "' | LC_ALL=C sort -f >/dev/null";
    for (auto _ : State)
        if (std::system(command.c_str()) != 0)
            State.SkipWithError("ls or sort failed");
    State.counters["files/s"] = benchmark::Counter(double(FileCount) * double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LsSortProcesses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReaddirSort(benchmark::State &State)
{
    for (auto _ : State) {
        std::vector<std::string> names;
        DIR *dir = ::opendir(Folder().Path().c_str());
        if (dir == nullptr) {
            State.SkipWithError("opendir failed");
            break;
        }
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        ::closedir(dir);
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string &A, const std::string &B) { return ::strcasecmp(A.c_str(), B.c_str()) < 0; });
        benchmark::DoNotOptimize(names.data());
    }
    State.counters["files/s"] = benchmark::Counter(double(FileCount) * double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaddirSort)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The viewer sorts in the user's collation, as its program entry sets it.
    std::setlocale(LC_ALL, "");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("collation", std::setlocale(LC_COLLATE, nullptr));
    benchmark::AddCustomContext("files", std::to_string(FileCount));
    Folder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
