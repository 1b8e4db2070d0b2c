// A helper program that this process starts, talks to over a channel and
// ends: nothing of it outlives its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TChildProcess {
public:
    TChildProcess();
    TChildProcess(const TChildProcess &) = delete;
    TChildProcess &operator=(const TChildProcess &) = delete;
    // Kills a program still running and waits for it.
    ~TChildProcess();

    // Where the helper finds its channel: handle 3 beside the standard
    // streams, or as its standard input and output (a Windows program under
    // Wine, which maps those to its standard handles).
    enum class TChannelPlace : uint8_t { cpHandle3, cpStandard };
    struct TOptions {
        TChannelPlace Place = TChannelPlace::cpHandle3;
        // "NAME=value" entries that replace or add to this process's environment.
        std::vector<std::string> Environment;
        // Its standard output and error go nowhere.
        bool Quiet = false;
    };
    // Starts Program with Args and the channel (none when negative) where
    // Options say; no other handle of ours reaches it.
    bool Start(const std::string &Program, const std::vector<std::string> &Args, int ChannelHandle,
               const TOptions &Options);
    bool Start(const std::string &Program, const std::vector<std::string> &Args, int ChannelHandle)
    {
        return Start(Program, Args, ChannelHandle, TOptions());
    }
    bool Running() const { return id_ > 0; }
    int Id() const { return id_; }
    // Kills it at once (it may be stuck in a plug-in) and waits for its end.
    void Kill();
    // Waits for its end; how it ended, as "signal 11 (Segmentation fault)"
    // or "exit code 3". Empty when it was not running.
    std::string Wait();
    // Waits at most Milliseconds for its end; how it ended, or empty when it
    // is still running.
    std::string WaitFor(int Milliseconds);

private:
    static std::string DescribeEnd(int Status);

    // What the system holds of a running program beside its id (Windows:
    // the process and the job that ends it with us); nothing on POSIX.
    struct TSystemHandles;
    std::unique_ptr<TSystemHandles> system_;
    int id_ = 0;
};

// Whether this build can start helper programs at all.
bool HelperProcessesSupported();

// This process's id, which a started helper watches to end with it.
int CurrentProcessId();
// For a helper: ends this process when ParentId ends. False when the parent
// is gone already.
bool EndWithParent(int ParentId);
// For a helper: a crash ends it by its signal, whatever handlers were set up
// at its start (a sanitizer's, say), so that its parent learns what happened.
void TakeDefaultCrashSignals();
