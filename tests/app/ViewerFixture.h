// A viewer without a window system: plug-in folders made of fixture
// plug-ins, the main window created from its real description on the
// scripted backend, in a start-up folder of the test's making.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/light.h"
#include "tests/common/UserRegistry.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedBackend.h"
#include "tests/ui/TestFolder.h"

class TViewer {
public:
    // Fixtures are named without ".spi"; they go into Susie's plug-in folder.
    explicit TViewer(const std::vector<std::string> &Fixtures = {})
    {
        for (const std::string &name : Fixtures)
            std::filesystem::copy_file(Utf8Path(PathIn(LUMORA_FIXTURE_SPI_DIR, name + ".spi")),
                                       plugins / (name + ".spi"));
        registry.Write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kuranobe\\Susie\\Plug-in]\n"
                       "\"Path\"=\"" + plugins.Path() + "\"\n");
        app.SetTitle("Lumora");
    }
    ~TViewer()
    {
        form.reset();
    }

    // Creates Form1 in the start-up folder with the given arguments.
    TForm1 &Start(const std::string &StartFolder, std::vector<std::string> Arguments = {})
    {
        std::filesystem::current_path(StartFolder);
        Arguments.insert(Arguments.begin(), "lumora");
        app.SetArguments(Arguments);
        form = std::make_unique<TForm1>(app);
        form->Show();
        return *form;
    }

    TScriptedBackend::Window &Window() { return *backend.MainWindow(); }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto &b : backend.Boxes)
            texts.push_back(b.Text);
        return texts;
    }

    TCurrentDirGuard cwd;
    TTempFolder plugins;
    TUserRegistry registry;
    TScriptedBackend backend;
    TApplication app{backend};
    std::unique_ptr<TForm1> form;
};
