/*
 * Keeps the application's title, icon and arguments, and turns escaped errors into message boxes.
 * HandleException rethrows what Guard caught to sort it by type, and both error boxes take their
 * message through ErrorBoxText. Terminate sets a flag that Run checks, so ending the program
 * before Run keeps the main form from being shown.
 */
#include "platform/ui/Application.h"

#include <cstdio>
#include <new>

#include "platform/ui/Form.h"

TApplication::TApplication(TBackend &Backend) : backend_(Backend) {}

void TApplication::SetTitle(std::string Value)
{
    title_ = std::move(Value);
    backend_.SetApplicationTitle(title_);
}

void TApplication::SetIcon(TRaster Value)
{
    icon_ = std::move(Value);
    backend_.SetApplicationIcon(icon_);
}

int TApplication::ParamCount() const
{
    // The program itself is not counted: three stored arguments give 2.
    return arguments_.empty() ? 0 : static_cast<int>(arguments_.size()) - 1;
}

std::string TApplication::ParamStr(int Index) const
{
    if (Index < 0 || Index >= static_cast<int>(arguments_.size()))
        return {};
    return arguments_[static_cast<size_t>(Index)];
}

std::string ErrorBoxText(const std::string &Message)
{
    // Compared as unsigned bytes, so a text ending in a multi-byte UTF-8 character gets its full
    // stop too. "Failed" becomes "Failed.", while "Done!" stays as it is, '!' being 0x21 and '.'
    // 0x2E.
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
        return Message + ".";
    return Message;
}

namespace {

const char *ErrorClassName(const std::exception &Error)
{
    if (auto *e = dynamic_cast<const Exception *>(&Error))
        return e->ClassName();
    if (dynamic_cast<const std::bad_alloc *>(&Error) != nullptr)
        return "EOutOfMemory";
    return "Exception";
}

} // namespace

std::string FatalErrorText(const std::exception &Error)
{
    return std::string("Exception ") + ErrorClassName(Error) + ".\n" + ErrorBoxText(Error.what());
}

void TApplication::HandleException(std::exception_ptr Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        // Nothing of ours throws anything else; a box still beats an abort.
        backend_.MessageBox(title_, "不明なエラーが発生しました", TMsgBoxIcon::Error);
    }
}

void TApplication::ShowException(const std::exception &Error)
{
    backend_.MessageBox(title_, ErrorBoxText(Error.what()), TMsgBoxIcon::Error);
}

void TApplication::ShowFatalError(const std::exception &Error)
{
    std::string text = FatalErrorText(Error);
    // Written and flushed before the box opens, because the box is modal and would hold the text
    // back until it is closed.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    backend_.MessageBox("アプリケーション エラー", text, TMsgBoxIcon::Error);
}

void TApplication::Run(TForm &MainForm)
{
    if (terminated_)
        return;
    MainForm.Show();
    backend_.RunMessageLoop();
}

void TApplication::Terminate()
{
    terminated_ = true;
    backend_.Terminate();
}
