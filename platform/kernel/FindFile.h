// Folder enumeration by path and mask with an attribute filter, names in the
// order the file system delivers them. On POSIX a name that begins with "." is
// hidden, there are no system files or volume labels, and only regular files
// (or links to them) and, when asked for, folders are found; on Windows the
// attributes are the file system's own, and devices are never entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum : uint32_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

struct TSearchRec {
    std::string Name;   // the bare name
    uint32_t Attr = 0;
    int64_t Size = 0;
    std::shared_ptr<struct FindState> State;
};

// "*" and "?" matched ignoring ASCII case, as on Windows.
bool MatchesMask(const std::string &Name, const std::string &Mask);

// fdNamesOnly leaves Size at 0 and faReadOnly unset, sparing a stat of each
// entry whose type the folder itself tells: a listing of a huge folder needs
// only names.
enum class TFindDetails { fdAll, fdNamesOnly };

// Path is a folder followed by a mask ("dir/*.spi"). Ordinary and archive
// files are always found; hidden files and folders only when Attr asks for
// them. 0 when a first entry was found, else nonzero.
int FindFirst(const std::string &Path, uint32_t Attr, TSearchRec &F,
              TFindDetails Details = TFindDetails::fdAll);
int FindNext(TSearchRec &F);
void FindClose(TSearchRec &F);
