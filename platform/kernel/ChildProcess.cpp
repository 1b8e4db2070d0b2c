/*
 * Starts a helper program with posix_spawn, hands it one end of a channel, and ends or awaits it.
 * The methods share id_: Start sets it, and Wait and WaitFor set it back to 0 once waitpid has
 * reaped the child, since the system may then reuse the number. EndWithParent and
 * TakeDefaultCrashSignals act on the calling process instead.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace {

constexpr int kChannelHandle = 3;

} // namespace

struct TChildProcess::TSystemHandles {};

bool HelperProcessesSupported()
{
    return true;
}

int CurrentProcessId()
{
    return static_cast<int>(::getpid());
}

bool EndWithParent(int ParentId)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    // The parent may have ended before the request was made.
    return static_cast<int>(::getppid()) == ParentId;
}

// A crash then ends the process with the signal itself, which the process that waits for it can
// read from the status, as DescribeEnd does.
void TakeDefaultCrashSignals()
{
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        ::signal(sig, SIG_DFL);
}

TChildProcess::TChildProcess() = default;

TChildProcess::~TChildProcess()
{
    Kill();
}

namespace {

// This process's environment with Changes laid over it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string> &Changes)
{
    std::vector<std::string> merged;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its equals sign, so that a change LANG=C replaces LANG=de but leaves
        // LANGUAGE=de alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string &c : Changes)
            replaced = replaced || c.compare(0, name.size(), name) == 0;
        if (!replaced)
            merged.push_back(entry);
    }
    merged.insert(merged.end(), Changes.begin(), Changes.end());
    return merged;
}

} // namespace

bool TChildProcess::Start(const std::string &Program, const std::vector<std::string> &Args, int ChannelHandle,
                          const TOptions &Options)
{
    if (Running())
        return false;
    // The pointers lead into Program and Args, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(Program.c_str()));
    for (const std::string &a : Args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // dup2 onto handle 3 clears its close-on-exec flag; everything above it
    // is closed, so that no other file of ours reaches a plug-in.
    bool ok;
    // The child carries out these actions in the order they are added, so the channel is in place
    // before closefrom closes the original.
    if (ChannelHandle < 0)
        ok = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    else if (Options.Place == TChannelPlace::cpStandard)
        ok = ::posix_spawn_file_actions_adddup2(&actions, ChannelHandle, 0) == 0 &&
             ::posix_spawn_file_actions_adddup2(&actions, ChannelHandle, 1) == 0 &&
             ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    else
        ok = ::posix_spawn_file_actions_adddup2(&actions, ChannelHandle, kChannelHandle) == 0 &&
             ::posix_spawn_file_actions_addclosefrom_np(&actions, kChannelHandle + 1) == 0;
    // Added last, this also takes standard output away from a channel that cpStandard put there;
    // the channel stays on 0, which TChannel::Standard duplicates.
    if (Options.Quiet)
        ok = ok && ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
             ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    std::vector<std::string> environment;
    std::vector<char *> envp;
    if (!Options.Environment.empty()) {
        // envp points into these strings, so the vector is complete before the first pointer is
        // taken.
        environment = MergedEnvironment(Options.Environment);
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // Every signal back at its default and none blocked, whatever this
    // process set up for itself: a crash in the helper must end it.
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // The two sets have no effect without the flags. Once a step fails the later ones are skipped,
    // but both spawn objects are still destroyed below.
    ok = ok && ::posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
         ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
         ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = 0;
    ok = ok && ::posix_spawn(&pid, Program.c_str(), &actions, &attributes, argv.data(),
                                envp.empty() ? environ : envp.data()) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (!ok)
        return false;
    id_ = static_cast<int>(pid);
    return true;
}

void TChildProcess::Kill()
{
    if (!Running())
        return;
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie, and clears id_.
    Wait();
}

std::string TChildProcess::Wait()
{
    if (!Running())
        return std::string();
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(static_cast<pid_t>(id_), &status, 0);
    while (r < 0 && errno == EINTR);
    id_ = 0;
    return r < 0 ? "an unknown end" : DescribeEnd(status);
}

// Asks at least once, so 0 milliseconds is a plain check. An empty result means either no child or
// one still running, which keeps its id_. The count is of 1 ms sleeps, not of measured time, so
// the wait can run longer.
std::string TChildProcess::WaitFor(int Milliseconds)
{
    if (!Running())
        return std::string();
    for (int waited = 0;; ++waited) {
        int status = 0;
        const pid_t r = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
        if (r == static_cast<pid_t>(id_)) {
            id_ = 0;
            return DescribeEnd(status);
        }
        if (r < 0 && errno != EINTR) {
            id_ = 0;
            return "an unknown end";
        }
        if (waited >= Milliseconds)
            return std::string();
        ::usleep(1000);
    }
}

// Status is the raw value from waitpid: a child ended by signal 9 gives "signal 9 (Killed)", and
// one that returned 3 gives "exit code 3".
std::string TChildProcess::DescribeEnd(int Status)
{
    const int status = Status;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char *name = ::strsignal(sig);
        return "signal " + std::to_string(sig) + " (" + (name != nullptr ? name : "unknown") + ")";
    }
    return "exit code " + std::to_string(WEXITSTATUS(status));
}
