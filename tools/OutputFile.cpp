/*
 * Writes a stream to standard output, straight to the named path, or to a temporary file that
 * Commit renames over the target. The constructor chooses between these, and an empty temporary_
 * tells the later steps that there is nothing to rename or delete. Writes only append, with
 * position_ counting the bytes. Commit belongs after the last Write, because the destructor merely
 * closes the file and deletes what temporary_ still names.
 */
#include "tools/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/kernel/Files.h"
#include "platform/kernel/Terminal.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr int TemporaryNameTries = 100;

// Names are UTF-8 here; a path made from a plain string would take them in
// the ANSI code page on Windows.
fs::path PathOf(const std::string &Name)
{
    return fs::path(std::u8string(Name.begin(), Name.end()));
}

std::string NameOf(const fs::path &Path)
{
    const std::u8string name = Path.u8string();
    return std::string(name.begin(), name.end());
}

} // namespace

TOutputFile::TOutputFile(const std::string &Path) : path_(Path)
{
    if (Path == "-") {
        file_ = stdout;
        standardOutput_ = true;
        UseBinaryMode(stdout);
        return;
    }
    std::error_code ec;
    const fs::path named = PathOf(Path);
    // Links are resolved first, so that the rename replaces the file a link points to and not the
    // link itself.
    fs::path real = fs::exists(named, ec) ? fs::canonical(named, ec) : named;
    if (ec)
        real = named;
    // Devices, pipes and folders are written as they are (or refused by fopen).
    if (fs::exists(real, ec) && !fs::is_regular_file(real, ec)) {
        file_ = OpenFile(Path, "wb");
        if (file_ == nullptr)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", Path.c_str(), std::strerror(errno)));
        return;
    }
    target_ = NameOf(real);
    for (int n = 0; n < TemporaryNameTries && file_ == nullptr; ++n) {
        temporary_ = target_ + (n == 0 ? std::string(".part") : Format(".part%d", n));
        // The x mode fails with EEXIST when the name is taken, so another run's partial file is
        // not overwritten. For a.png the names are a.png.part, then a.png.part1 up to
        // a.png.part99; an error other than EEXIST ends the search.
        file_ = OpenFile(temporary_, "wbx");
        if (file_ == nullptr && errno != EEXIST)
            break;
    }
    if (file_ == nullptr && errno == EACCES && fs::is_regular_file(PathOf(target_), ec)) {
        // A file we may write in a folder we may not add to: replace it in place.
        temporary_.clear();
        file_ = OpenFile(Path, "wb");
        if (file_ == nullptr)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", Path.c_str(), std::strerror(errno)));
        target_.clear();
        return;
    }
    if (file_ == nullptr) {
        int error = errno;
        temporary_.clear();
        throw EFCreateError(Format("Cannot create file \"%s\". %s", Path.c_str(), std::strerror(error)));
    }
    // A replaced file keeps its permissions.
    fs::file_status old = fs::status(PathOf(target_), ec);
    if (!ec && fs::is_regular_file(old))
        fs::permissions(PathOf(temporary_), old.permissions(), ec);
}

TOutputFile::~TOutputFile()
{
    Close();
    // Still set only when no Commit succeeded. The file is closed before this, as Windows does not
    // normally delete an open one.
    if (!temporary_.empty())
        DeleteFile(temporary_);
}

void TOutputFile::Close()
{
    if (file_ != nullptr && !standardOutput_)
        std::fclose(file_);
    file_ = nullptr;
}

int64_t TOutputFile::Read(void *, int64_t)
{
    return 0;
}

int64_t TOutputFile::Write(const void *Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    if (file_ == nullptr || std::fwrite(Buffer, 1, static_cast<size_t>(Count), file_) != static_cast<size_t>(Count))
        throw EWriteError(Format("Cannot write file \"%s\". %s", path_.c_str(), std::strerror(errno)));
    position_ += Count;
    return Count;
}

int64_t TOutputFile::Seek(int64_t Offset, TSeekOrigin Origin)
{
    // Only a seek that stays at the current position succeeds. After 54 bytes, offset 54 from the
    // beginning or offset 0 from the current position or the end gives 54, while offset 0 from the
    // beginning gives -1.
    if (Origin == TSeekOrigin::soBeginning && Offset == position_)
        return position_;
    if (Origin != TSeekOrigin::soBeginning && Offset == 0)
        return position_;
    return -1;
}

void TOutputFile::Commit()
{
    if (file_ == nullptr)
        throw EWriteError(Format("Cannot write file \"%s\". %s", path_.c_str(), std::strerror(EBADF)));
    bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    int error = errno;
    if (!standardOutput_) {
        // The close stands first in the expression so that it also runs after a failed flush.
        failed = std::fclose(file_) != 0 || failed;
        if (failed)
            error = errno;
    }
    file_ = nullptr;
    if (!failed && !temporary_.empty()) {
        // Renaming waits for the close, so the target gets the complete data. If it fails,
        // temporary_ keeps its name and the destructor removes the file.
        if (!RenameFile(temporary_, target_)) {
            failed = true;
            error = errno;
        } else {
            temporary_.clear();
        }
    }
    if (failed)
        throw EWriteError(Format("Cannot write file \"%s\". %s", path_.c_str(), std::strerror(error)));
}
