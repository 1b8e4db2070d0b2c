// A private two-way byte channel between this process and one child, made at
// spawn time, that also carries shared-memory handles along with the bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

using TDeadline = std::chrono::steady_clock::time_point;
constexpr TDeadline NoDeadline = TDeadline::max();

enum class TChannelRead : uint8_t { crDone, crClosed, crTimedOut };

class TChannel {
public:
    TChannel();
    explicit TChannel(int Handle);
    TChannel(TChannel &&Other) noexcept;
    TChannel &operator=(TChannel &&Other) noexcept;
    TChannel(const TChannel &) = delete;
    TChannel &operator=(const TChannel &) = delete;
    ~TChannel();

    // Two connected ends, neither inherited by a started program unless it
    // is handed over explicitly. False when the system refuses.
    static bool CreatePair(TChannel &Ours, TChannel &Theirs);
    // The channel a helper finds on its standard input and output (see
    // TChildProcess::cpStandard), taken once: the standard streams then lead
    // nowhere, so that nothing printed or read there meets the channel.
    static TChannel Standard();
    // The program at the other end, by its id: where a system passes handles
    // by duplicating them into and out of the peer (Windows), the side that
    // started it does that; POSIX sockets carry them themselves.
    void SetPeer(int ProcessId);

    explicit operator bool() const { return handle_ >= 0; }
    int Handle() const { return handle_; }
    void Close();

    // Writes all of Data; the handles travel with it (POSIX: with its first
    // byte; Windows: right after its last). False when the other end is gone.
    bool Write(std::span<const uint8_t> Data, std::span<const int> Handles = {});
    // Reads exactly Data.size() bytes by Deadline; handles that arrive on the
    // way are queued for TakeHandle.
    TChannelRead Read(std::span<uint8_t> Data, TDeadline Deadline = NoDeadline);
    // The oldest handle that came with the bytes read, owned by the caller;
    // -1 when none came (by Deadline, where it follows them).
    int TakeHandle(TDeadline Deadline = NoDeadline);
    // Closes every queued handle.
    void DropHandles();

private:
    bool Fill(TDeadline Deadline, TChannelRead &Why);

    // What the system keeps beside the handle (Windows: the second
    // direction's handle, the wait, the peer); nothing on POSIX.
    struct TSystemParts;
    std::unique_ptr<TSystemParts> system_;
    int handle_ = -1;
    std::deque<int> handles_;
    std::vector<uint8_t> buffer_;
    size_t bufferStart_ = 0;
    size_t bufferEnd_ = 0;
};

// Closes a handle received through a channel.
void CloseHandle(int Handle);
