/*
 * Turns the tool's arguments into a TCommandLine, or raises EUsageError at the first thing it
 * cannot accept. The first argument picks the command; a TArguments cursor over the rest then goes
 * to ParseConvert or ParseSimple, which tells options from operands and checks the operand count
 * once the walk is over. Asking for help only sets a flag, and a caller must look at Help before
 * it uses the other fields, which may then be incomplete. A convert line parsed without Help has
 * its Inputs filled, and its Format set unless a folder is the target.
 */
#include "tools/CommandLine.h"

#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "tools/ToolError.h"

namespace {

const char *const ToolHelp =
    "Usage: lumora-spi COMMAND [OPTIONS] [ARGUMENTS]\n"
    "Loads Susie plug-ins as the Lumora viewer does and uses them without a window.\n"
    "\n"
    "Commands:\n"
    "  plugins [MASK]            list the plug-ins that load and the formats they register\n"
    "  convert INPUT OUTPUT      convert a picture to BMP or PNG\n"
    "  convert -o FOLDER INPUT...  convert many pictures into FOLDER\n"
    "  identify INPUT            show which plug-ins accept a picture and which decodes it\n"
    "\n"
    "Every command takes --in-process: load the plug-ins into this process, not into the\n"
    "plug-in runner (also LUMORA_PLUGINS_IN_PROCESS=1).\n"
    "Run 'lumora-spi COMMAND --help' for a command's options.\n"
    "Exit status: 0 success, 1 an error of the plug-in host or of a load, 2 a usage error.\n";

const char *const PluginsHelp =
    "Usage: lumora-spi plugins [MASK]\n"
    "Searches for plug-ins (with MASK, such as /opt/spi/*.spi, when given; else *.spi in\n"
    "Susie's plug-in folder and in the tool's own folder) and lists them in collection order:\n"
    "  INDEX<TAB>CLASS<TAB>APIVERSION<TAB>TITLE<TAB>FILENAME\n"
    "  <TAB>EXTENSIONS<TAB>DESCRIPTION        one line per extension entry\n"
    "followed by the picture-format registrations the search made, in their order:\n"
    "  register<TAB>EXTENSION<TAB>DESCRIPTION<TAB>CLASS\n"
    "and how the plug-ins run:\n"
    "  run<TAB>runner|in-process\n";

const char *const ConvertHelp =
    "Usage: lumora-spi convert [OPTIONS] INPUT OUTPUT\n"
    "       lumora-spi convert [OPTIONS] -o FOLDER [--format bmp|png] INPUT...\n"
    "Loads INPUT as the viewer loads a picture and writes the bitmap to OUTPUT: BMP when it\n"
    "ends in .bmp, PNG when it ends in .png. INPUT '-' reads standard input; OUTPUT '-'\n"
    "writes BMP to standard output. With -o each INPUT becomes FOLDER/NAME.bmp (or .png);\n"
    "a failed file is reported and the others are still converted. A damaged picture that a\n"
    "plug-in shows as far as it decodes is written, with a warning on standard error.\n"
    "\n"
    "Options:\n"
    "  --progress            print every progress report to standard error:\n"
    "                        progress<TAB>STAGE<TAB>PERCENT<TAB>MESSAGE\n"
    "  --no-macbinary        do not try the data again past a 128-byte MacBinary header\n"
    "  --preview             ask the plug-ins for their preview first\n"
    "  --no-orient           keep pictures as stored, not turned upright by their EXIF\n"
    "                        or TIFF orientation (sets LUMORA_NO_ORIENT=1 for the plug-ins)\n"
    "  --forced PLUGINFILE   let only this loaded plug-in decode (a path, or a bare file name)\n"
    "  -o FOLDER             write every output into FOLDER\n"
    "  --format bmp|png      the output format, whatever the output's name\n";

const char *const IdentifyHelp =
    "Usage: lumora-spi identify INPUT\n"
    "Asks every candidate plug-in, in the order a decode asks them, whether it accepts INPUT\n"
    "at offset 0 and at offset 128, then decodes INPUT as convert does:\n"
    "  FILENAME<TAB>OFFSET<TAB>ISSUPPORTED    one line per candidate and offset\n"
    "  picture<TAB>WIDTH<TAB>HEIGHT<TAB>BITCOUNT<TAB>FILENAME[<TAB>damaged]\n"
    "The last FILENAME is the plug-in that decoded it, empty when the platform's own\n"
    "bitmap class read it; damaged follows when the plug-in filled in what it could not\n"
    "decode.\n";

// The match is exact and case counts, so "Convert" is an unknown command. cmdNone is never
// returned: a name that fits nothing raises.
TCommand CommandOf(const std::string &Name)
{
    if (Name == "plugins")
        return TCommand::cmdPlugins;
    if (Name == "convert")
        return TCommand::cmdConvert;
    if (Name == "identify")
        return TCommand::cmdIdentify;
    throw EUsageError(Format("unknown command '%s' (see lumora-spi --help)", Name.c_str()));
}

const char *CommandName(TCommand Command)
{
    switch (Command) {
    case TCommand::cmdPlugins: return "plugins";
    case TCommand::cmdConvert: return "convert";
    case TCommand::cmdIdentify: return "identify";
    case TCommand::cmdNone: break;
    }
    return "";
}

TOutputFormat ParseFormat(const std::string &Text)
{
    if (SameText(Text, "bmp"))
        return TOutputFormat::ofBmp;
    if (SameText(Text, "png"))
        return TOutputFormat::ofPng;
    throw EUsageError(Format("unknown format '%s' (bmp or png)", Text.c_str()));
}

// Walks the arguments after the command: options first-class wherever they
// stand, "--" ends them, and "-" alone is an operand.
class TArguments {
public:
    // Args is kept by reference, so the vector must outlive this object. First is where the walk
    // starts; Parse passes 1 to step over the command.
    TArguments(TCommand Command, const std::vector<std::string> &Args, size_t First)
        : command_(Command), args_(Args), next_(First)
    {
    }

    // Consumes one argument and says whether it is an option. On false nothing is left, and Arg
    // and IsOption must not be used.
    bool Next(std::string &Arg, bool &IsOption)
    {
        if (next_ >= args_.size())
            return false;
        Arg = args_[next_++];
        // The first "--" is swallowed and the call repeats for the argument behind it. The flag is
        // set before that, so the recursion is one level deep and a second "--" comes back as an
        // operand: "-- -a.jpg" yields the operand "-a.jpg".
        if (!optionsEnded_ && Arg == "--") {
            optionsEnded_ = true;
            return Next(Arg, IsOption);
        }
        IsOption = !optionsEnded_ && Arg.size() > 1 && Arg[0] == '-';
        return true;
    }

    // The value of an option given as "--name VALUE" or "--name=VALUE".
    bool Value(const std::string &Arg, const std::string &Name, std::string &Result)
    {
        // The argument behind the name is taken as it stands, even if it begins with "-", and
        // next_ moves past it so that Next does not return it again as an operand.
        if (Arg == Name) {
            if (next_ >= args_.size())
                throw EUsageError(Format("%s needs a value (see lumora-spi %s --help)", Name.c_str(),
                                         CommandName(command_)));
            Result = args_[next_++];
            return true;
        }
        // The "=" must stand right behind the name: in "--format=png" Arg[8] is "=" and the value
        // starts at 9, "png", while "--formats" has an "s" there and does not match. "--format="
        // gives an empty value.
        if (Arg.size() > Name.size() && Arg.compare(0, Name.size(), Name) == 0 && Arg[Name.size()] == '=') {
            Result = Arg.substr(Name.size() + 1);
            return true;
        }
        return false;
    }

    [[noreturn]] void Unknown(const std::string &Arg) const
    {
        throw EUsageError(Format("unknown option '%s' (see lumora-spi %s --help)", Arg.c_str(), CommandName(command_)));
    }

    [[noreturn]] void Wrong(const char *What) const
    {
        throw EUsageError(Format("%s (see lumora-spi %s --help)", What, CommandName(command_)));
    }

private:
    TCommand command_;
    const std::vector<std::string> &args_;
    size_t next_;
    bool optionsEnded_ = false;
};

// Collects the operands first and gives them meaning only after the walk, because -o may stand
// behind them and decides whether the last one is an output or one more input. A value option
// given twice keeps its last value.
void ParseConvert(TArguments &Args, TCommandLine &Line)
{
    TConvertOptions &c = Line.Convert;
    std::vector<std::string> operands;
    std::string arg, value;
    bool option = false;
    while (Args.Next(arg, option)) {
        if (!option)
            operands.push_back(arg);
        else if (arg == "--help")
            Line.Help = true;
        else if (arg == "--in-process")
            Line.InProcess = true;
        else if (arg == "--progress")
            c.Progress = true;
        else if (arg == "--no-macbinary")
            c.MacBinary = false;
        else if (arg == "--preview")
            c.Preview = true;
        else if (arg == "--no-orient")
            c.Orient = false;
        else if (Args.Value(arg, "--forced", value))
            c.Forced = value;
        else if (Args.Value(arg, "--format", value))
            c.Format = ParseFormat(value);
        else if (Args.Value(arg, "-o", value))
            c.Folder = value;
        else
            Args.Unknown(arg);
    }
    // Help waives the operand checks below, so "convert --help" is no error. The walk has still
    // run to its end, so an unknown option raises even beside --help.
    if (Line.Help)
        return;
    // Format may stay unset on this path; ConvertBatch then takes BMP.
    if (c.Folder) {
        if (operands.empty())
            Args.Wrong("convert -o FOLDER needs at least one INPUT");
        // Output names are built from the input's file name, which standard input lacks.
        for (const std::string &input : operands)
            if (input == "-")
                Args.Wrong("standard input cannot be converted into a folder");
        c.Inputs = std::move(operands);
        return;
    }
    if (operands.size() != 2)
        Args.Wrong("convert needs INPUT and OUTPUT, or -o FOLDER and one or more INPUTs");
    c.Inputs = {operands[0]};
    c.Output = operands[1];
    // An explicit --format wins over the extension: "--format png a.jpg b.bmp" writes PNG data
    // into b.bmp. Only without it do "-" and the extension decide.
    if (!c.Format) {
        if (c.Output == "-")
            c.Format = TOutputFormat::ofBmp;
        else
            c.Format = FormatOfFileName(c.Output);
    }
    // Reached for a name such as out.jpg. Refusing it here lets RunConvert dereference Format
    // without a test.
    if (!c.Format)
        throw EUsageError(Format("cannot tell the format of '%s': name it .bmp or .png, or use --format",
                                 c.Output.c_str()));
}

// Serves the commands without options of their own. Both bounds are inclusive: plugins passes 0
// and 1, identify 1 and 1.
void ParseSimple(TArguments &Args, TCommandLine &Line, size_t MinOperands, size_t MaxOperands,
                 std::vector<std::string> &Operands)
{
    std::string arg;
    bool option = false;
    while (Args.Next(arg, option)) {
        if (!option)
            Operands.push_back(arg);
        else if (arg == "--help")
            Line.Help = true;
        else if (arg == "--in-process")
            Line.InProcess = true;
        else
            Args.Unknown(arg);
    }
    if (Line.Help)
        return;
    if (Operands.size() < MinOperands)
        Args.Wrong("an argument is missing");
    if (Operands.size() > MaxOperands)
        Args.Wrong("too many arguments");
}

} // namespace

TCommandLine TCommandLine::Parse(const std::vector<std::string> &Args)
{
    TCommandLine line;
    if (Args.empty())
        throw EUsageError("a command is missing (see lumora-spi --help)");
    // Help asked for in place of a command. "help convert" selects that command's text and "help
    // foo" raises, but "--help convert" gives the tool's own text, because just the word "help"
    // reads the next argument.
    if (Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
        line.Help = true;
        if (Args[0] == "help" && Args.size() > 1)
            line.Command = CommandOf(Args[1]);
        return line;
    }
    line.Command = CommandOf(Args[0]);
    TArguments args(line.Command, Args, 1);
    std::vector<std::string> operands;
    switch (line.Command) {
    case TCommand::cmdPlugins:
        ParseSimple(args, line, 0, 1, operands);
        if (!operands.empty())
            line.Mask = operands[0];
        break;
    case TCommand::cmdIdentify:
        ParseSimple(args, line, 1, 1, operands);
        // Empty only with --help; otherwise ParseSimple has made sure of exactly one operand.
        if (!operands.empty())
            line.Input = operands[0];
        break;
    case TCommand::cmdConvert:
        ParseConvert(args, line);
        break;
    case TCommand::cmdNone:
        break;
    }
    return line;
}

std::string HelpText(TCommand Command)
{
    // cmdNone leaves the switch and gets the tool's text, as a bare "--help" needs.
    switch (Command) {
    case TCommand::cmdPlugins: return PluginsHelp;
    case TCommand::cmdConvert: return ConvertHelp;
    case TCommand::cmdIdentify: return IdentifyHelp;
    case TCommand::cmdNone: break;
    }
    return ToolHelp;
}

const char *FormatName(TOutputFormat Format)
{
    return Format == TOutputFormat::ofPng ? "png" : "bmp";
}

// The dot is part of the extension compared: "a.BMP" gives ofBmp, "a.jpeg" gives none, and the
// caller decides whether that is an error.
std::optional<TOutputFormat> FormatOfFileName(const std::string &FileName)
{
    const std::string ext = ExtractFileExt(FileName);
    if (SameText(ext, ".bmp"))
        return TOutputFormat::ofBmp;
    if (SameText(ext, ".png"))
        return TOutputFormat::ofPng;
    return std::nullopt;
}
