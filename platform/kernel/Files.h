// Files, folders and the process's current directory.
#pragma once

#include <cstdio>
#include <string>

// A regular file, or a link to one; a folder is not a file.
bool FileExists(const std::string &Path);
bool DirectoryExists(const std::string &Path);

std::string GetCurrentDir();
// Raises EInOutError when the folder cannot be entered.
void SetCurrentDir(const std::string &Dir);
// Absolute form of Path against the current directory, "." and ".." resolved
// lexically; symbolic links are left as they are.
std::string ExpandFileName(const std::string &Path);
// The path of an existing file or folder as the file system resolves it:
// absolute, every link followed and ".." taken from where the links lead.
// Empty when it cannot be resolved.
std::string RealPath(const std::string &Path);

// std::fopen over a UTF-8 name; "x" in Mode creates the file only when it does
// not exist yet, on every platform. None on failure, with errno set (EEXIST,
// EACCES, ENOENT, ...).
std::FILE *OpenFile(const std::string &FileName, const char *Mode);
// Renames a file, replacing NewName when it exists, as POSIX rename does.
bool RenameFile(const std::string &OldName, const std::string &NewName);
bool DeleteFile(const std::string &FileName);
