/*
 * Carries bytes and file handles over one Unix stream socket, with sendmsg and recvmsg. Write
 * sends straight from the caller's memory, while Fill receives into a buffer from which Read
 * serves its callers, and queues the handles that arrive for TakeHandle. Fill resets the buffer's
 * positions, so it may run only when the buffered bytes are used up. The channel owns its socket,
 * and the queued handles until TakeHandle gives them away; Close and the destructor close what is
 * left.
 */
#include "Channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Enough for every small message in one read; larger payloads go straight
// into their destination.
constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kMaxHandlesPerRead = 16;

// Rounds up, so that 0.4 ms left becomes 1 and poll does not give up early. A past deadline gives
// 0, and -1 makes poll wait without limit.
int MillisecondsUntil(TDeadline Deadline)
{
    if (Deadline == NoDeadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

} // namespace

struct TChannel::TSystemParts {};

void CloseHandle(int Handle)
{
    if (Handle >= 0)
        ::close(Handle);
}

TChannel::TChannel() = default;

TChannel::TChannel(int Handle) : handle_(Handle) {}

TChannel::TChannel(TChannel &&Other) noexcept
    : system_(std::move(Other.system_)), handle_(std::exchange(Other.handle_, -1)), handles_(std::move(Other.handles_)),
      buffer_(std::move(Other.buffer_)), bufferStart_(std::exchange(Other.bufferStart_, 0)),
      bufferEnd_(std::exchange(Other.bufferEnd_, 0))
{
}

TChannel &TChannel::operator=(TChannel &&Other) noexcept
{
    if (this != &Other) {
        // What this channel held is closed first, or its socket and queued handles would leak. The
        // self check keeps a channel from closing its own socket here.
        Close();
        system_ = std::move(Other.system_);
        handle_ = std::exchange(Other.handle_, -1);
        handles_ = std::move(Other.handles_);
        buffer_ = std::move(Other.buffer_);
        bufferStart_ = std::exchange(Other.bufferStart_, 0);
        bufferEnd_ = std::exchange(Other.bufferEnd_, 0);
    }
    return *this;
}

TChannel::~TChannel()
{
    Close();
}

bool TChannel::CreatePair(TChannel &Ours, TChannel &Theirs)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    Ours = TChannel(ends[0]);
    Theirs = TChannel(ends[1]);
    return true;
}

TChannel TChannel::Standard()
{
    // Handed over as both standard streams: one socket.
    const int handle = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    // The duplicate lies at 3 or above, so redirecting 0 and 1 leaves it alone. Output then goes
    // to standard error if that is open, else nowhere.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, 0);
        ::dup2(::fcntl(2, F_GETFD) >= 0 ? 2 : nothing, 1);
        ::close(nothing);
    }
    return TChannel(handle);
}

void TChannel::SetPeer(int) {}

void TChannel::Close()
{
    DropHandles();
    if (handle_ >= 0)
        ::close(handle_);
    handle_ = -1;
    bufferStart_ = 0;
    bufferEnd_ = 0;
}

void TChannel::DropHandles()
{
    for (int h : handles_)
        ::close(h);
    handles_.clear();
}

int TChannel::TakeHandle(TDeadline)
{
    if (handles_.empty())
        return -1;
    const int h = handles_.front();
    handles_.pop_front();
    return h;
}

bool TChannel::Write(std::span<const uint8_t> Data, std::span<const int> Handles)
{
    if (handle_ < 0)
        return false;
    size_t done = 0;
    bool handlesSent = Handles.empty();
    while (done < Data.size() || !handlesSent) {
        iovec io{const_cast<uint8_t *>(Data.data() + done), Data.size() - done};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        std::vector<char> control;
        if (!handlesSent) {
            // CMSG_SPACE counts the padding after the handles and CMSG_LEN does not: for one
            // handle on 64-bit Linux, 24 and 20 bytes.
            control.assign(CMSG_SPACE(sizeof(int) * Handles.size()), 0);
            msg.msg_control = control.data();
            msg.msg_controllen = control.size();
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * Handles.size());
            std::memcpy(CMSG_DATA(c), Handles.data(), sizeof(int) * Handles.size());
        }
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends this
        // process, instead of making Write return false.
        const ssize_t n = ::sendmsg(handle_, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A call that takes only some of the bytes has still taken the handles; sending them again
        // would give the peer duplicates.
        handlesSent = true;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TChannel::Fill(TDeadline Deadline, TChannelRead &Why)
{
    if (buffer_.empty())
        buffer_.resize(kBufferSize);
    bufferStart_ = 0;
    bufferEnd_ = 0;
    for (;;) {
        pollfd p{handle_, POLLIN, 0};
        const int ready = ::poll(&p, 1, MillisecondsUntil(Deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            Why = TChannelRead::crTimedOut;
            return false;
        }
        iovec io{buffer_.data(), buffer_.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxHandlesPerRead)];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_DONTWAIT keeps a false wake-up from blocking past the deadline: EAGAIN leads back to
        // poll with the time that is left.
        const ssize_t n = ::recvmsg(handle_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int h;
                std::memcpy(&h, CMSG_DATA(c) + i * sizeof(int), sizeof h);
                handles_.push_back(h);
            }
        }
        // Zero means that the peer closed its end; other errors are reported the same way.
        if (n <= 0) {
            Why = TChannelRead::crClosed;
            return false;
        }
        bufferEnd_ = static_cast<size_t>(n);
        return true;
    }
}
