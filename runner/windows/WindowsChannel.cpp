// The channel of the runner's Windows build: its standard input and output,
// which Wine maps from the host's socket. It carries no handles, so blocks
// and memory travel inline.
#include "platform/kernel/Channel.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "WindowsCalls.h"

namespace {

// Also the point from which Read bypasses the buffer, so a payload this large is not copied twice.
constexpr size_t kBufferSize = 1 << 20;

// The pair is taken once, on first use, and shared by every TChannel here; handle_ only says
// whether an object may use it.
windows::TStandardChannel &Standard()
{
    static windows::TStandardChannel channel = windows::TakeStandardChannel();
    return channel;
}

} // namespace

void CloseHandle(int)
{
}

// The source is left with handle_ -1 and an empty range, so its Read and Write refuse from then
// on.
TChannel::TChannel(TChannel &&Other) noexcept
    : handle_(std::exchange(Other.handle_, -1)), buffer_(std::move(Other.buffer_)),
      bufferStart_(std::exchange(Other.bufferStart_, 0)), bufferEnd_(std::exchange(Other.bufferEnd_, 0))
{
}

TChannel &TChannel::operator=(TChannel &&Other) noexcept
{
    if (this != &Other) {
        handle_ = std::exchange(Other.handle_, -1);
        buffer_ = std::move(Other.buffer_);
        bufferStart_ = std::exchange(Other.bufferStart_, 0);
        bufferEnd_ = std::exchange(Other.bufferEnd_, 0);
    }
    return *this;
}

TChannel::~TChannel() = default;

bool TChannel::CreatePair(TChannel &, TChannel &)
{
    return false;
}

void TChannel::Close()
{
    // Only this object is marked closed. Read checks handle_ first, so bytes still buffered are no
    // longer handed out.
    handle_ = -1;
}

void TChannel::DropHandles()
{
}

int TChannel::TakeHandle()
{
    return -1;
}

bool TChannel::Write(std::span<const uint8_t> Data, std::span<const int> Handles)
{
    // Handles are refused before any byte is written, so no part of such a message goes out.
    if (handle_ < 0 || !Handles.empty() || Standard().Out == nullptr)
        return false;
    return windows::WriteAll(Standard().Out, Data.data(), Data.size());
}

// Overwrites the buffer from its start, so Read calls it only once the buffered range is used up.
// A read of zero bytes counts as the channel's end.
bool TChannel::Fill(TDeadline, TChannelRead &Why)
{
    if (buffer_.empty())
        buffer_.resize(kBufferSize);
    bufferStart_ = 0;
    bufferEnd_ = Standard().In == nullptr ? 0 : windows::ReadSome(Standard().In, buffer_.data(), buffer_.size());
    if (bufferEnd_ == 0) {
        Why = TChannelRead::crClosed;
        return false;
    }
    return true;
}

TChannelRead TChannel::Read(std::span<uint8_t> Data, TDeadline Deadline)
{
    if (handle_ < 0)
        return TChannelRead::crClosed;
    size_t done = 0;
    while (done < Data.size()) {
        // Buffered bytes must go first to keep the stream's order. With 10 bytes buffered and 3
        // MiB wanted, the 10 are copied, then the rest is read in place while at least 1 MiB is
        // missing, and a shorter tail comes through the buffer.
        if (bufferStart_ >= bufferEnd_) {
            // A large payload goes straight where it belongs.
            if (Data.size() - done >= kBufferSize) {
                const size_t n = windows::ReadSome(Standard().In, Data.data() + done, Data.size() - done);
                if (n == 0)
                    return TChannelRead::crClosed;
                done += n;
                continue;
            }
            TChannelRead why = TChannelRead::crDone;
            if (!Fill(Deadline, why))
                return why;
        }
        // Whatever Fill read beyond this request stays in the buffer for the next Read.
        const size_t n = std::min(bufferEnd_ - bufferStart_, Data.size() - done);
        std::memcpy(Data.data() + done, buffer_.data() + bufferStart_, n);
        bufferStart_ += n;
        done += n;
    }
    return TChannelRead::crDone;
}
