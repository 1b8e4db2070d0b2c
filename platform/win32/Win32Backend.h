// The Win32 backend: windows, menus, dialogs and the message loop on the
// Windows API, painting through GDI. It keeps <windows.h> out of this header
// so that the program entry only names it.
#pragma once

#include <memory>

#include "platform/ui/Backend.h"

class TWin32Backend : public TBackend {
public:
    TWin32Backend();
    ~TWin32Backend() override;

    std::unique_ptr<TBackendWindow> CreateWindow(TWindowEvents &Events, const TCreateParams &Params) override;
    bool ExecuteOpenDialog(TOpenDialogParams &Params) override;
    void MessageBox(const std::string &Caption, const std::string &Text, TMsgBoxIcon Icon) override;
    void AboutBox(const TAboutBoxInfo &Info) override;
    void RunMessageLoop() override;
    void Terminate() override;

private:
    bool terminated_ = false;
};
