#include "FileNames.h"

static size_t LastDelimiter(std::string_view S, std::string_view Delimiters)
{
    return S.find_last_of(Delimiters);
}

std::string ExtractFilePath(std::string_view FileName)
{
    size_t i = LastDelimiter(FileName, "/");
    return i == std::string_view::npos ? std::string() : std::string(FileName.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view FileName)
{
    size_t i = LastDelimiter(FileName, "/");
    return std::string(i == std::string_view::npos ? FileName : FileName.substr(i + 1));
}

std::string ExtractFileExt(std::string_view FileName)
{
    size_t i = LastDelimiter(FileName, "./");
    if (i == std::string_view::npos || FileName[i] != '.')
        return std::string();
    return std::string(FileName.substr(i));
}

std::string IncludeTrailingPathDelimiter(std::string_view S)
{
    std::string out(S);
    if (!out.empty() && out.back() != PathDelim)
        out += PathDelim;
    return out;
}

bool SameFileName(std::string_view A, std::string_view B)
{
    return A == B;
}
