// The program entry: the units, the window backend of this build, the
// application with its title, the main window, the message loop. An error while the main window is created ends
// the program with the fatal box and exit code 1.
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProgramIcon.h"
#include "app/light.h"
#include "decode/SPIBmpUnit.h"
#include "app/ViewerBackend.h"
#include "platform/kernel/ProgramArguments.h"
#include "platform/ui/Application.h"
#include "plugin/SPIModuleLoader.h"

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    switch (CommandLineAction(arguments)) {
    case TCommandLineAction::clHelp: std::fputs(HelpText().c_str(), stdout); return 0;
    case TCommandLineAction::clVersion: std::fputs(VersionText().c_str(), stdout); return 0;
    case TCommandLineAction::clRun: break;
    }
    TSPIBmpUnit spiBmpUnit;

    int exitCode = 0;
    // The plug-in runner starts while the window system does, so that the
    // search in the main window's creation finds it running.
    std::shared_ptr<void> pluginModules = PrepareSPIModules();
    std::unique_ptr<TBackend> backend = MakeViewerBackend(argc > 0 ? argv[0] : "lumora");
    TApplication application(*backend);
    application.SetArguments(arguments);
    application.SetTitle("Lumora");
    application.SetIcon(ProgramIcon());

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(application);
    } catch (const std::exception &e) {
        pluginModules.reset();
        application.ShowFatalError(e);
        exitCode = 1;
    }
    pluginModules.reset();
    if (form)
        application.Run(*form);
    return exitCode;
}
