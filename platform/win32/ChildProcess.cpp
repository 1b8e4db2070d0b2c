// Helper programs on Windows. Only the handles the helper needs are inherited
// (an explicit handle list, never every inheritable handle of ours), and it
// runs in a job that ends it when the job's last handle closes: when we end,
// however we end, it ends too.
#include "platform/kernel/ChildProcess.h"

#include "Win32Api.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <utility>

#include "WideText.h"

// What Start hands over to system_. Job is null when the helper could not be put into one. The
// destructor closes Job first, and as that is the job's last handle, a helper still in it ends
// there.
struct TChildProcess::TSystemHandles {
    HANDLE Process = nullptr;
    HANDLE Job = nullptr;

    ~TSystemHandles()
    {
        if (Job != nullptr)
            ::CloseHandle(Job);
        if (Process != nullptr)
            ::CloseHandle(Process);
    }
};

bool HelperProcessesSupported()
{
    return true;
}

int CurrentProcessId()
{
    return static_cast<int>(::GetCurrentProcessId());
}

namespace {

// A process handle is signalled once its process has ended, so this thread sleeps until the parent
// is gone and then ends the whole process with code 2. It keeps Parent open for as long as it
// runs.
DWORD WINAPI EndWhenSignalled(void *Parent)
{
    ::WaitForSingleObject(static_cast<HANDLE>(Parent), INFINITE);
    ::ExitProcess(2);
}

// One argument as CommandLineToArgvW and the C run-time split it again.
std::wstring Quoted(const std::wstring &Arg)
{
    // An argument without blanks or quotes goes as it is. An empty one still needs its quotes, or
    // it would vanish from the command line.
    if (!Arg.empty() && Arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return Arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : Arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote: there each is doubled and one more
        // escapes the quote itself, so a single backslash before a quote comes out as three.
        // Before any other character the run is copied unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// This process's environment with Changes laid over it, as CreateProcessW
// takes it: NAME=value entries, each ended by a zero, and one zero more.
std::wstring EnvironmentBlock(const std::vector<std::string> &Changes)
{
    std::vector<std::wstring> changes;
    for (const std::string &c : Changes)
        changes.push_back(Utf8ToWide(c));
    // Compares the names only, without regard to case, as Windows does. The search for = starts at
    // 1 because Windows keeps entries whose name itself begins with =, such as =C:=C:\work. Equal
    // positions mean names of equal length.
    auto sameName = [](const std::wstring &A, const std::wstring &B) {
        const size_t a = A.find(L'=', 1);
        const size_t b = B.find(L'=', 1);
        if (a != b)
            return false;
        for (size_t i = 0; i < a && i < A.size(); ++i)
            if (std::towupper(A[i]) != std::towupper(B[i]))
                return false;
        return true;
    };
    std::wstring block;
    if (wchar_t *all = ::GetEnvironmentStringsW()) {
        // The system's block is a row of zero-ended strings closed by an empty one, so each step
        // skips the text and its zero.
        for (const wchar_t *e = all; *e != L'\0'; e += std::wcslen(e) + 1) {
            const std::wstring entry = e;
            bool replaced = false;
            for (const std::wstring &c : changes)
                replaced = replaced || sameName(entry, c);
            if (!replaced)
                block += entry + L'\0';
        }
        ::FreeEnvironmentStringsW(all);
    }
    for (const std::wstring &c : changes)
        block += c + L'\0';
    return block + L'\0';
}

// An inheritable copy of a handle of ours, closed again once the helper has
// its own.
class TInherited {
public:
    // The copy is inheritable while the original stays as it was. A null or invalid Handle, or a
    // failed copy, leaves Get() null, which Start checks for.
    explicit TInherited(HANDLE Handle)
    {
        HANDLE self = ::GetCurrentProcess();
        if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE &&
            !::DuplicateHandle(self, Handle, self, &handle_, 0, TRUE, DUPLICATE_SAME_ACCESS))
            handle_ = nullptr;
    }
    TInherited(const TInherited &) = delete;
    TInherited &operator=(const TInherited &) = delete;
    ~TInherited()
    {
        if (handle_ != nullptr)
            ::CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// A job that kills what it holds when its last handle closes.
HANDLE KillingJob()
{
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // Without this limit, closing the job would leave the helper running, so a job that refuses it
    // is given up.
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

} // namespace

// Watches ParentId from a thread of its own. False means that nothing watches: the parent could
// not be opened, perhaps because it has already ended, or the thread could not be made.
bool EndWithParent(int ParentId)
{
    // Besides the job, for a system that could not put us into one.
    HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ParentId));
    if (parent == nullptr)
        return false;
    // From here the thread owns parent. Closing the thread's handle below does not stop the
    // thread.
    HANDLE watcher = ::CreateThread(nullptr, 64 * 1024, &EndWhenSignalled, parent, 0, nullptr);
    if (watcher == nullptr) {
        ::CloseHandle(parent);
        return false;
    }
    ::CloseHandle(watcher);
    return true;
}

void TakeDefaultCrashSignals() {}

TChildProcess::TChildProcess() = default;

TChildProcess::~TChildProcess()
{
    Kill();
}

// Collects the standard handles, limits inheritance to them, creates the helper suspended, puts it
// into its job and only then lets it run. Each failure returns false before system_ and id_ are
// touched, and the inheritable copies are closed on every way out.
bool TChildProcess::Start(const std::string &Program, const std::vector<std::string> &Args, int ChannelHandle,
                          const TOptions &Options)
{
    if (Running())
        return false;
    // A Windows program finds its channel only among its standard handles.
    if (ChannelHandle >= 0 && Options.Place != TChannelPlace::cpStandard)
        return false;
    const std::wstring program = Utf8ToWide(Program);
    std::wstring commandLine = Quoted(program);
    for (const std::string &a : Args)
        commandLine += L" " + Quoted(Utf8ToWide(a));

    HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    TInherited empty(nothing);
    if (nothing != INVALID_HANDLE_VALUE)
        ::CloseHandle(nothing);
    TInherited channel(ChannelHandle >= 0 ? LongToHandle(ChannelHandle) : nullptr);
    TInherited error(Options.Quiet ? nullptr : ::GetStdHandle(STD_ERROR_HANDLE));
    HANDLE in = channel.Get() != nullptr ? channel.Get() : empty.Get();
    HANDLE err = error.Get() != nullptr ? error.Get() : empty.Get();
    std::vector<HANDLE> inherited;
    // Each handle goes in once: without a channel and with Quiet set, in, err and empty are the
    // same handle, and the list gets a single entry.
    for (HANDLE h : {in, err, empty.Get()})
        if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end())
            inherited.push_back(h);
    // A missing error stream falls back to NUL, but without NUL or the requested channel there is
    // nothing usable to start with.
    if (empty.Get() == nullptr || (ChannelHandle >= 0 && channel.Get() == nullptr))
        return false;

    // This first call is expected to fail; it only reports how much memory the list needs.
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listMemory(listSize);
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &listSize))
        return false;
    // The list keeps a pointer to the handles, not a copy, so inherited must stay unchanged until
    // the list is deleted.
    const bool listed = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in;
    // The one channel handle serves both directions. Without a channel, output goes where the
    // errors go.
    startup.StartupInfo.hStdOutput = channel.Get() != nullptr ? channel.Get() : err;
    startup.StartupInfo.hStdError = err;
    startup.lpAttributeList = list;
    std::wstring environment;
    if (!Options.Environment.empty())
        environment = EnvironmentBlock(Options.Environment);
    PROCESS_INFORMATION started{};
    // Inheritance must be on for the handle list to work. CreateProcessW may write into the
    // command line, hence the mutable buffer, and a null environment gives the helper ours
    // unchanged.
    const bool ok = listed && ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                               EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                                                   CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                               environment.empty() ? nullptr : environment.data(), nullptr,
                                               &startup.StartupInfo, &started);
    ::DeleteProcThreadAttributeList(list);
    if (!ok)
        return false;
    auto handles = std::make_unique<TSystemHandles>();
    handles->Process = started.hProcess;
    // Into the job before it runs a single instruction of its own.
    handles->Job = KillingJob();
    // A helper that cannot join the job still runs, just without one. The job is empty then, so
    // closing it ends nobody.
    if (handles->Job != nullptr && !::AssignProcessToJobObject(handles->Job, started.hProcess))
        ::CloseHandle(std::exchange(handles->Job, nullptr));
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    system_ = std::move(handles);
    id_ = static_cast<int>(started.dwProcessId);
    return true;
}

void TChildProcess::Kill()
{
    if (!Running())
        return;
    ::TerminateProcess(system_->Process, 1);
    // TerminateProcess returns before the process is gone; this waits for its end and releases the
    // handles.
    Wait();
}

// Blocks without limit until the helper ends, then clears the state and describes the end. Empty
// when nothing is running.
std::string TChildProcess::Wait()
{
    if (!Running())
        return std::string();
    ::WaitForSingleObject(system_->Process, INFINITE);
    DWORD code = 0;
    // Read before the reset below, which closes the process handle. The reset closes the job too,
    // ending processes the helper started that are still in it.
    const bool known = ::GetExitCodeProcess(system_->Process, &code);
    system_.reset();
    id_ = 0;
    return known ? DescribeEnd(static_cast<int>(code)) : "an unknown end";
}

// Empty both when nothing runs and when the time runs out with the helper still running. A
// negative time counts as 0; cast directly, -1 would become INFINITE.
std::string TChildProcess::WaitFor(int Milliseconds)
{
    if (!Running())
        return std::string();
    if (::WaitForSingleObject(system_->Process, static_cast<DWORD>(Milliseconds < 0 ? 0 : Milliseconds)) ==
        WAIT_TIMEOUT)
        return std::string();
    return Wait();
}

std::string TChildProcess::DescribeEnd(int Status)
{
    // The code went through an int, so 0xC0000005 arrives negative; the cast restores it for the
    // comparison.
    const auto code = static_cast<DWORD>(Status);
    // A crash ends a Windows program with its exception's code, such as
    // 0xC0000005 for an access violation.
    if (code >= 0xC0000000u) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    return "exit code " + std::to_string(code);
}
