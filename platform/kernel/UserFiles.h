// What a program keeps for itself in the user's folders: a lock that keeps
// two processes from making the same thing at once, files written whole or
// not at all, their stamps; and the programs it may start.
#pragma once

#include <string>

class TFileLock {
public:
    // Waits for the lock on Path, made when missing; not held when the file
    // cannot be made or locked.
    explicit TFileLock(const std::string &Path);
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;
    ~TFileLock();

    bool Held() const { return handle_ >= 0; }

private:
    int handle_ = -1;
};

// Makes Folder and its missing parents, private to this user; false when
// it is still not a folder afterwards.
bool ForceFolders(const std::string &Folder);
// Writes Text to Path whole or not at all: into a file beside it, renamed
// over it.
bool WriteFileAtomically(const std::string &Path, const std::string &Text);
// The whole file, at most MaxSize bytes; false when it cannot be read or is
// longer.
bool ReadSmallFile(const std::string &Path, size_t MaxSize, std::string &Text);
// The size and modification time of a file, to tell whether it changed.
struct TFileStamp {
    long long Size = -1;
    long long ModifiedNanoseconds = 0;
    bool operator==(const TFileStamp &) const = default;
};
// Size -1 when there is no such file.
TFileStamp FileStamp(const std::string &Path);
// The first file named Name in the folders of PATH that this user may run;
// empty when there is none.
std::string FindProgram(const std::string &Name);
