/*
 * Runs a program with a given environment and input and collects both of its output streams until
 * they close. RunTool sets up three channels, hands their child ends to the new process, closes
 * its own copies and then moves data in one poll loop, so that neither side waits forever on a
 * full pipe. TPipe owns the descriptors, with -1 for a closed end, and OpenTerminal can replace a
 * pipe by a pseudo-terminal before the start. The exit status is collected after the loop.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <stdexcept>

namespace {

struct TPipe {
    int Read = -1, Write = -1;
    TPipe()
    {
        int fds[2];
        // Close-on-exec keeps these descriptors out of the tool, except for the copies dup2 makes
        // as 0, 1 and 2. With an inherited write end of its own input, the tool would never see
        // end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        Read = fds[0];
        Write = fds[1];
    }
    ~TPipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (Read >= 0)
            ::close(Read);
        // A second call, or the destructor, then does nothing instead of closing a number that may
        // be in use again.
        Read = -1;
    }
    void CloseWrite()
    {
        if (Write >= 0)
            ::close(Write);
        Write = -1;
    }
};

} // namespace

// A pseudo-terminal as a pipe: the tool writes to its terminal side, the test
// reads the other.
void OpenTerminal(TPipe &Pipe)
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        throw std::runtime_error("no pseudo-terminal");
    // The old ends go only once both terminal sides are open, so a throw above leaves Pipe
    // unchanged.
    Pipe.CloseRead();
    Pipe.CloseWrite();
    Pipe.Read = master;
    Pipe.Write = terminal;
}

TToolResult RunTool(const TToolRun &Run)
{
    TPipe in, out, err;
    if (Run.ErrToTerminal)
        OpenTerminal(err);
    if (Run.OutToTerminal)
        OpenTerminal(out);
    if (Run.InFromTerminal) {
        OpenTerminal(in);
        // OpenTerminal puts the terminal side in Write, but as input the tool needs it in Read, so
        // the ends trade places.
        std::swap(in.Read, in.Write);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.Write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.Write, 2);
    if (!Run.WorkingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, Run.WorkingDirectory.c_str());

    std::vector<std::string> argStore{Run.Program};
    argStore.insert(argStore.end(), Run.Args.begin(), Run.Args.end());
    std::vector<char *> argv;
    // argv points into argStore, so the store must be complete before this loop: growing it later
    // could move the strings. Program "t" with argument "-x" gives "t", "-x", null.
    for (std::string &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (const auto &[name, value] : Run.Env)
        envStore.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (std::string &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, Run.Program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + Run.Program);
    // The tool holds its own copies by now. If the write ends of its outputs stayed open here, the
    // reads below would never reach end of file.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();

    // A tool that stops reading must not leave us blocked in a write.
    signal(SIGPIPE, SIG_IGN);
    // A write now takes only what fits. A blocking one could stall on a long input while the tool
    // itself is stalled on a full output pipe.
    fcntl(in.Write, F_SETFL, O_NONBLOCK);
    TToolResult result;
    size_t written = 0;
    // A terminal stays open until the tool ends; a pipe ends with the input.
    int terminal = -1;
    if (Run.InFromTerminal)
        std::swap(terminal, in.Write);
    if (Run.Input.empty())
        in.CloseWrite();
    while (out.Read >= 0 || err.Read >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out.Read >= 0)
            fds[n++] = {out.Read, POLLIN, 0};
        if (err.Read >= 0)
            fds[n++] = {err.Read, POLLIN, 0};
        if (in.Write >= 0)
            fds[n++] = {in.Write, POLLOUT, 0};
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // Hang-ups and errors count as well as POLLIN; the read below then finds the end of
            // the stream.
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in.Write) {
                ssize_t w = ::write(in.Write, Run.Input.data() + written, Run.Input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                if (w < 0 && errno != EAGAIN)
                    in.CloseWrite();
                if (written == Run.Input.size())
                    in.CloseWrite();
                continue;
            }
            char buffer[65536];
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            std::string &target = fds[i].fd == out.Read ? result.Out : result.Err;
            // Once the tool's side of a pseudo-terminal is closed, Linux reports EIO rather than
            // 0, so errors other than EINTR close the stream too.
            if (r > 0) {
                target.append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                if (fds[i].fd == out.Read)
                    out.CloseRead();
                else
                    err.CloseRead();
            }
        }
    }
    in.CloseWrite();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (terminal >= 0)
        ::close(terminal);
    // Death by a signal becomes 128 plus its number, as shells report it: signal 9 gives 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
