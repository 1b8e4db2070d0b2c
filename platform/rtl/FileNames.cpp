/*
 * Splits file names at the last character listed in PathDelimiters, so the platform's rule decides
 * where. The folder part keeps its delimiter, so ExtractFilePath and ExtractFileName joined give
 * back the original text.
 */
#include "FileNames.h"

static size_t LastDelimiter(std::string_view S)
{
    return S.find_last_of(PathDelimiters);
}

std::string ExtractFilePath(std::string_view FileName)
{
    size_t i = LastDelimiter(FileName);
    return i == std::string_view::npos ? std::string() : std::string(FileName.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view FileName)
{
    size_t i = LastDelimiter(FileName);
    return std::string(i == std::string_view::npos ? FileName : FileName.substr(i + 1));
}

std::string ExtractFileExt(std::string_view FileName)
{
    size_t i = FileName.find_last_of('.');
    // A dot inside a folder name does not count: "a.b/c" yields ".b/c", which holds a delimiter,
    // so the result is empty.
    if (i == std::string_view::npos || LastDelimiter(FileName.substr(i)) != std::string_view::npos)
        return std::string();
    return std::string(FileName.substr(i));
}

std::string IncludeTrailingPathDelimiter(std::string_view S)
{
    std::string out(S);
    if (!out.empty() && !IsPathDelimiter(out.back()))
        out += PathDelim;
    return out;
}

bool IsPathDelimiter(char C)
{
    return PathDelimiters.find(C) != std::string_view::npos;
}
