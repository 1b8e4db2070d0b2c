/*
 * Implements the file and folder calls over POSIX and the C library. Most report failure by false,
 * an empty string or a null stream, while SetCurrentDir throws. ExpandFileName works on the text
 * of a path alone, whereas RealPath asks the file system.
 */
#include "Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

bool FileExists(const std::string &Path)
{
    struct stat st {};
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string &Path)
{
    struct stat st {};
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetCurrentDir()
{
    // The buffer doubles from 256 bytes while getcwd reports ERANGE, up to 1 MiB; any other error
    // ends the search with an empty string.
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

void SetCurrentDir(const std::string &Dir)
{
    if (Dir.empty() || ::chdir(Dir.c_str()) != 0) {
        // An empty name never reaches chdir, so errno would be stale; ENOENT stands in for it.
        const char *reason = std::strerror(Dir.empty() ? ENOENT : errno);
        throw EInOutError(Format("Cannot change to folder \"%s\". %s", Dir.c_str(), reason));
    }
}

std::string ExpandFileName(const std::string &Path)
{
    if (Path.empty())
        return std::string();
    std::string full = Path.front() == '/' ? Path : GetCurrentDir() + "/" + Path;

    // Folder names are kept as a stack: "/a/./b/../c/" pushes a and b, pops b at "..", pushes c
    // and gives "/a/c/". A ".." at the root is dropped, and doubled slashes vanish as empty parts.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos)
            end = full.size();
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }

    std::string out;
    for (const std::string &part : parts)
        out += "/" + part;
    // A trailing delimiter names a folder; keep it, as callers append names.
    if (out.empty() || full.back() == '/')
        out += "/";
    return out;
}

std::string RealPath(const std::string &Path)
{
    if (Path.empty())
        return std::string();
    // With a null buffer realpath allocates the result itself, so it must be released with free.
    char *resolved = ::realpath(Path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::FILE *OpenFile(const std::string &FileName, const char *Mode)
{
    return std::fopen(FileName.c_str(), Mode);
}

bool RenameFile(const std::string &OldName, const std::string &NewName)
{
    return std::rename(OldName.c_str(), NewName.c_str()) == 0;
}

bool DeleteFile(const std::string &FileName)
{
    return std::remove(FileName.c_str()) == 0;
}
