// TApplication: the title, the command line, the message loop and what
// happens to an error that escapes a handler.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/ui/Backend.h"

class TForm;

class TApplication {
public:
    explicit TApplication(TBackend &Backend);

    TBackend &Backend() const { return backend_; }
    const std::string &Title() const { return title_; }
    void SetTitle(std::string Value);
    void SetIcon(TRaster Value);
    const TRaster &Icon() const { return icon_; }

    // The program's arguments as the shell split them, the program first.
    void SetArguments(std::vector<std::string> Arguments) { arguments_ = std::move(Arguments); }
    int ParamCount() const;
    // The Index-th argument, 0 the program; empty past the last.
    std::string ParamStr(int Index) const;

    // Runs Handler; an error escaping it is shown, except EAbort.
    template <class F> void Guard(F &&Handler)
    {
        try {
            Handler();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
    void HandleException(std::exception_ptr Error);
    // The error box: the title as caption, the error icon, the message.
    void ShowException(const std::exception &Error);
    // The fatal box for an error that escaped the main window's creation;
    // also written to standard error.
    void ShowFatalError(const std::exception &Error);

    // Shows MainForm and processes messages until Terminate.
    void Run(TForm &MainForm);
    void Terminate();
    bool Terminated() const { return terminated_; }

private:
    TBackend &backend_;
    std::string title_;
    TRaster icon_;
    std::vector<std::string> arguments_;
    bool terminated_ = false;
};

// The message as the error box shows it: "." appended when its last byte
// sorts after ".".
std::string ErrorBoxText(const std::string &Message);
// The fatal box's text, naming the error's class.
std::string FatalErrorText(const std::exception &Error);
