/*
 * Turns a Windows error code into one line of UTF-8 text, falling back to "Error" and the number
 * when the system has no message.
 */
#include "SystemMessage.h"

#include "WideText.h"
#include "Win32Api.h"
#include "platform/rtl/Text.h"

std::string SystemMessage(unsigned long Code)
{
    wchar_t *text = nullptr;
    // The system allocates the text, so it must go back through LocalFree; inserts are ignored
    // because no arguments are supplied for a message's placeholders.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD n = ::FormatMessageW(flags, nullptr, Code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    ::LocalFree(text);
    // System messages end in a line break, which would split the sentences they are placed in.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? Format("Error %lu", Code) : WideToUtf8(message);
}
