// File-name functions. Delimiters are searched from the end of the text; on
// this platform the only path delimiter is "/" ("\" and ":" are ordinary
// characters), and no UTF-8 continuation byte can be taken for one.
#pragma once

#include <string>
#include <string_view>

inline constexpr char PathDelim = '/';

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

// Compares two paths for file identity by the file system's rule (exact here).
bool SameFileName(std::string_view A, std::string_view B);
