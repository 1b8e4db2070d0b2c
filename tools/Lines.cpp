/*
 * Builds the tool's tab-separated records and writes them out. ProgressLine formats through Line,
 * and Line passes its texts through Field before joining them, so callers hand over raw text.
 */
#include "tools/Lines.h"

std::string Field(std::string_view Text)
{
    std::string s(Text);
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

std::string Line(std::initializer_list<std::string_view> Fields)
{
    std::string s;
    bool first = true;
    for (std::string_view f : Fields) {
        // The TAB goes before every field but the first, so an empty field keeps its column: ""
        // and "bmp" give a TAB, then bmp.
        if (!first)
            s += '\t';
        s += Field(f);
        first = false;
    }
    s += '\n';
    return s;
}

void Put(std::FILE *File, const std::string &Text)
{
    std::fwrite(Text.data(), 1, Text.size(), File);
}

const char *StageName(TProgressStage Stage)
{
    switch (Stage) {
    case TProgressStage::psStarting: return "starting";
    case TProgressStage::psRunning: return "running";
    case TProgressStage::psEnding: return "ending";
    }
    return "running";
}

std::string ProgressLine(TProgressStage Stage, uint8_t PercentDone, const std::string &Msg)
{
    return Line({"progress", StageName(Stage), std::to_string(PercentDone), Msg});
}
