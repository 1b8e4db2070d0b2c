// The Qt 6 Widgets backend. It keeps Qt out of this header so that the
// program entry only names it.
#pragma once

#include <memory>

#include "platform/ui/Backend.h"

class TQtBackend : public TBackend {
public:
    // Starts the toolkit; the program's own arguments are not handed to it.
    // Without a display it says so on standard error and ends the process.
    explicit TQtBackend(const char *ProgramName);
    ~TQtBackend() override;

    std::unique_ptr<TBackendWindow> CreateWindow(TWindowEvents &Events, const TCreateParams &Params) override;
    bool ExecuteOpenDialog(TOpenDialogParams &Params) override;
    void MessageBox(const std::string &Caption, const std::string &Text, TMsgBoxIcon Icon) override;
    void AboutBox(const TAboutBoxInfo &Info) override;
    void RunMessageLoop() override;
    void Terminate() override;
    void SetApplicationIcon(const TRaster &Icon) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
