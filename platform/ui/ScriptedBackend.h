// A backend without a window system, for tests: it remembers what the logic
// asked it to show and answers the open dialog from a script.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "platform/ui/Backend.h"

class TScriptedBackend : public TBackend {
public:
    struct Window {
        TWindowEvents *Events = nullptr;
        TCreateParams Params;
        std::string Caption;
        int32_t Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
        TRaster Icon;
        TRaster Content;
        TMainMenu *Menu = nullptr;
        bool AcceptDrops = false;
        bool Shown = false;
        bool FullScreen = false;
        TScrollBarInfo Horizontal, Vertical;
        // What the window system reports; tests set it as a screen would.
        TWindowMetrics Metrics;
        // Every Invalidate is painted at once, into Content.
        int Paints = 0;
    };
    struct Box {
        std::string Caption;
        std::string Text;
        TMsgBoxIcon Icon;
        bool operator==(const Box &) const = default;
    };

    std::unique_ptr<TBackendWindow> CreateWindow(TWindowEvents &Events, const TCreateParams &Params) override;
    bool ExecuteOpenDialog(TOpenDialogParams &Params) override;
    void MessageBox(const std::string &Caption, const std::string &Text, TMsgBoxIcon Icon) override;
    void AboutBox(const TAboutBoxInfo &Info) override;
    void RunMessageLoop() override;
    void Terminate() override { terminated_ = true; }

    // The next dialog's answer: a full path, or none to cancel.
    void AnswerDialog(std::optional<std::string> FileName) { answers_.push_back(std::move(FileName)); }

    // The last window created (and still alive), or none.
    Window *MainWindow() { return windows_.empty() ? nullptr : windows_.back(); }
    std::vector<Box> Boxes;
    std::vector<TOpenDialogParams> Dialogs;
    std::vector<TAboutBoxInfo> AboutBoxes;
    bool Terminated() const { return terminated_; }
    // Runs while the message loop runs, as the user would.
    std::function<void()> OnRun;
    // The metrics every new window starts with.
    TWindowMetrics Metrics;

private:
    class TWindow;
    friend class TWindow;
    std::vector<Window *> windows_;
    std::deque<std::optional<std::string>> answers_;
    bool terminated_ = false;
};
