/*
 * Pins down how an argument list, program name first, selects running, help or version, and which
 * strings the version and help texts must carry.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

TEST(CommandLine, OnlyTheFirstArgumentAsksForHelpOrTheVersion)
{
    // The empty list must run the viewer, so index 0 cannot be assumed to exist. "--helpful.jpg"
    // runs too: the whole argument has to match, not its beginning.
    const std::pair<std::vector<std::string>, TCommandLineAction> cases[] = {
        {{"lumora"}, TCommandLineAction::clRun},
        {{"lumora", "--help"}, TCommandLineAction::clHelp},
        {{"lumora", "-h", "x.jpg"}, TCommandLineAction::clHelp},
        {{"lumora", "--version"}, TCommandLineAction::clVersion},
        {{"lumora", "x.jpg", "--help"}, TCommandLineAction::clRun},
        {{"lumora", "--helpful.jpg"}, TCommandLineAction::clRun},
        {{}, TCommandLineAction::clRun},
    };
    for (const auto &[arguments, action] : cases)
        EXPECT_EQ(CommandLineAction(arguments), action) << (arguments.size() > 1 ? arguments[1] : "");
}

TEST(CommandLine, TheVersionNamesTheProductVersion)
{
    EXPECT_EQ(VersionText(), "Lumora 1.0.1.1 (簡易ビューワー、ファイル バージョン 1.2.1.3)\n");
    EXPECT_NE(HelpText().find("--version"), std::string::npos);
    EXPECT_NE(HelpText().find("LUMORA_NO_ORIENT=1"), std::string::npos);
}
