// The command line of lumora-spi: a command, its options and its operands.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class TCommand { cmdNone, cmdPlugins, cmdConvert, cmdIdentify };
enum class TOutputFormat { ofBmp, ofPng };

struct TConvertOptions {
    bool Progress = false;
    bool MacBinary = true;
    bool Preview = false;
    bool Orient = true;                         // --no-orient: pictures as stored
    std::optional<std::string> Forced;          // the plug-in file that decodes everything
    std::optional<TOutputFormat> Format;
    std::optional<std::string> Folder;          // -o: many inputs into one folder
    std::vector<std::string> Inputs;
    std::string Output;                         // without -o: the one output file
};

struct TCommandLine {
    TCommand Command = TCommand::cmdNone;
    bool Help = false;
    bool InProcess = false;                     // --in-process: no plug-in runner
    std::optional<std::string> Mask;            // plugins
    std::string Input;                          // identify
    TConvertOptions Convert;

    // Raises EUsageError naming what is wrong.
    static TCommandLine Parse(const std::vector<std::string> &Args);
};

// The --help text of a command, or of the tool for cmdNone.
std::string HelpText(TCommand Command);
// "bmp" or "png".
const char *FormatName(TOutputFormat Format);
// The format of an output file by its extension, ignoring case; none when it
// is neither .bmp nor .png.
std::optional<TOutputFormat> FormatOfFileName(const std::string &FileName);
