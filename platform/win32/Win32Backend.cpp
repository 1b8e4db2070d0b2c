// <windows.h> first: the platform's bitmap records give way to its own.
#include "platform/win32/Win32Api.h"
// The backend's member of that name is not Windows' macro.
#undef MessageBox

#include "platform/win32/Win32Backend.h"

#include <algorithm>
#include <string>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Window.h"

#include <commdlg.h>

namespace {

// The icon's id in the program's resources.
constexpr int ProgramIconId = 1;
// Long enough for any path the system opens.
constexpr size_t PathCapacity = 32768;

// The calling thread's active window, or null when it has none; dialogs then open without an
// owner.
HWND Owner()
{
    return GetActiveWindow();
}

UINT IconStyle(TMsgBoxIcon Icon)
{
    switch (Icon) {
    case TMsgBoxIcon::Error: return MB_ICONERROR;
    case TMsgBoxIcon::Warning: return MB_ICONWARNING;
    case TMsgBoxIcon::Information: return MB_ICONINFORMATION;
    }
    return 0;
}

// "name\0pattern;pattern\0...\0\0", as the dialog reads its filter.
std::wstring FilterText(const TOpenDialogParams &Params)
{
    // One filter named "Bitmaps" with "*.bmp;*.dib" becomes "Bitmaps\0*.bmp;*.dib\0\0". The pieces
    // are appended one at a time because the embedded nulls are part of the format.
    std::wstring filter;
    for (const auto &[name, patterns] : Params.Filters) {
        filter += Utf8ToWide(name);
        filter += L'\0';
        filter += Utf8ToWide(patterns);
        filter += L'\0';
    }
    filter += L'\0';
    return filter;
}

} // namespace

TWin32Backend::TWin32Backend() = default;

TWin32Backend::~TWin32Backend() = default;

std::unique_ptr<TBackendWindow> TWin32Backend::CreateWindow(TWindowEvents &Events, const TCreateParams &Params)
{
    return CreateWin32Window(Events, Params);
}

// Params.FileName is both the name offered and the result; it stays unchanged when the user
// cancels or the dialog fails.
bool TWin32Backend::ExecuteOpenDialog(TOpenDialogParams &Params)
{
    // These strings must outlive the dialog call, since the structure holds bare pointers into
    // them.
    const std::wstring filter = FilterText(Params);
    const std::wstring title = Utf8ToWide(Params.Title);
    const std::wstring initialDir = Utf8ToWide(Params.InitialDir);
    std::wstring file(PathCapacity, L'\0');
    const std::wstring offered = Utf8ToWide(Params.FileName);
    // Copies at most 32767 characters, so the zero-filled buffer keeps its terminator.
    std::copy_n(offered.begin(), std::min(offered.size(), PathCapacity - 1), file.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Owner();
    ofn.lpstrFilter = Params.Filters.empty() ? nullptr : filter.c_str();
    // The dialog counts filters from 1. With three filters, 0 becomes 1 and 7 becomes 3; with
    // none, the inner max keeps the clamp's upper bound from falling below its lower one.
    ofn.nFilterIndex = static_cast<DWORD>(std::clamp<int>(Params.FilterIndex, 1, std::max<int>(
                                                              static_cast<int>(Params.Filters.size()), 1)));
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(PathCapacity);
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameW(&ofn) == 0)
        return false;
    // The buffer is still at full capacity; cut it at the terminator, or the nulls would be
    // converted into the name as well.
    file.resize(std::wcslen(file.c_str()));
    if (file.empty())
        return false;
    Params.FileName = WideToUtf8(file);
    return true;
}

void TWin32Backend::MessageBox(const std::string &Caption, const std::string &Text, TMsgBoxIcon Icon)
{
    HWND owner = Owner();
    // Without an owner to disable, MB_TASKMODAL blocks the thread's top-level windows instead, so
    // the box stays modal.
    MessageBoxW(owner, Utf8ToWide(Text).c_str(), Utf8ToWide(Caption).c_str(),
                MB_OK | IconStyle(Icon) | (owner == nullptr ? MB_TASKMODAL : 0));
}

void TWin32Backend::AboutBox(const TAboutBoxInfo &Info)
{
    // Named locals rather than temporaries, because params keeps pointers to both until the box
    // closes.
    const std::wstring text = Utf8ToWide(Info.Text), caption = Utf8ToWide(Info.Caption);
    MSGBOXPARAMSW params{};
    params.cbSize = sizeof params;
    params.hwndOwner = Owner();
    params.hInstance = GetModuleHandleW(nullptr);
    params.lpszText = text.c_str();
    params.lpszCaption = caption.c_str();
    params.dwStyle = MB_OK;
    // The program's own icon from its resources, where it has one.
    if (FindResourceW(params.hInstance, MAKEINTRESOURCEW(ProgramIconId), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */) != nullptr) {
        // Asking for a user icon that is missing could make the call fail, so the style is added
        // after the resource has been found.
        params.dwStyle |= MB_USERICON;
        params.lpszIcon = MAKEINTRESOURCEW(ProgramIconId);
    }
    MessageBoxIndirectW(&params);
}

void TWin32Backend::RunMessageLoop()
{
    MSG message;
    // GetMessageW returns 0 for the quit message and -1 for an error, and "> 0" ends the loop on
    // both. The flag is tested first, so a Terminate made before the loop starts ends it without
    // taking a message.
    while (!terminated_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TWin32Backend::Terminate()
{
    terminated_ = true;
    // The flag alone would not wake a loop waiting in GetMessageW; the quit message does, and it
    // also reaches nested modal loops on this thread.
    PostQuitMessage(0);
}
