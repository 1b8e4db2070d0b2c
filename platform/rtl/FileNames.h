// File-name functions. Delimiters are searched from the end of the text, and
// no UTF-8 continuation byte can be taken for one. Which characters delimit is
// the platform's rule (PathRules.cpp here, platform/win32/ for Windows): "/"
// on POSIX, where "\" and ":" are ordinary characters; "\", "/" and a drive's
// ":" on Windows.
#pragma once

#include <string>
#include <string_view>

// The delimiter that paths are built with.
extern const char PathDelim;
// Every character that ends a folder part of a path.
extern const std::string_view PathDelimiters;
bool IsPathDelimiter(char C);
// A path that names the same place whatever the current folder is.
bool IsAbsolutePath(std::string_view Path);

// Text up to and including the last delimiter; empty when there is none.
std::string ExtractFilePath(std::string_view FileName);
// Text after the last delimiter.
std::string ExtractFileName(std::string_view FileName);
// From the last "." to the end, dot included, when no delimiter follows that
// dot; otherwise empty.
std::string ExtractFileExt(std::string_view FileName);

// Empty text stays empty; text ending in the delimiter is unchanged; any
// other text gets one delimiter appended.
std::string IncludeTrailingPathDelimiter(std::string_view S);

// Compares two paths for file identity by the file system's rule: exact on
// POSIX, ignoring case on Windows.
bool SameFileName(std::string_view A, std::string_view B);
