// lumora-spi: the viewer's plug-in host and decoding without a window.
#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "decode/SPIBmpUnit.h"
#include "platform/kernel/Heap.h"
#include "platform/kernel/ProgramArguments.h"
#include "plugin/SPIModuleLoader.h"
#include "tools/CommandLine.h"
#include "tools/ConvertCommand.h"
#include "tools/Host.h"
#include "tools/IdentifyCommand.h"
#include "tools/Lines.h"
#include "tools/PluginsCommand.h"
#include "tools/ToolError.h"

namespace {

constexpr int ExitError = 1;
constexpr int ExitUsage = 2;

void PrintError(const char *Message)
{
    Put(stderr, Field(Message) + "\n");
}

int Run(const TCommandLine &Line)
{
    // As at the viewer's start: the decoding unit first, then the collection;
    // torn down in the opposite order.
    TSPIBmpUnit unit;
    THost host;
    switch (Line.Command) {
    case TCommand::cmdPlugins: return RunPlugins(host, Line.Mask);
    case TCommand::cmdConvert: return RunConvert(host, Line.Convert);
    case TCommand::cmdIdentify: return RunIdentify(host, Line.Input);
    case TCommand::cmdNone: break;
    }
    return ExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    // A conversion moves a few picture-sized buffers one after the other.
    KeepLargeBlocksInHeap();
    TCommandLine line;
    try {
        std::vector<std::string> arguments = ProgramArguments(argc, argv);
        if (!arguments.empty())
            arguments.erase(arguments.begin());
        line = TCommandLine::Parse(arguments);
    } catch (const EUsageError &e) {
        Put(stderr, "lumora-spi: " + Field(e.Message()) + "\n");
        return ExitUsage;
    }
    if (line.Help) {
        Put(stdout, HelpText(line.Command));
        return 0;
    }
    if (line.InProcess)
        SetSPIModuleMode(TSPIModuleMode::mmInProcess);
    int code = ExitError;
    try {
        code = Run(line);
    } catch (const EUsageError &e) {
        Put(stderr, "lumora-spi: " + Field(e.Message()) + "\n");
        code = ExitUsage;
    } catch (const std::bad_alloc &) {
        PrintError("Out of memory");
    } catch (const std::exception &e) {
        // Every failure ends here as one line, exactly as it was raised.
        PrintError(e.what());
    }
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && code == 0) {
        PrintError("Cannot write the standard output");
        code = ExitError;
    }
    return code;
}
