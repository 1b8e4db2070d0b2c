// The runner's channel on Windows: not built yet. Every channel fails to open,
// so that a runner is never started and plug-ins run in process
// (HelperProcessesSupported).
#include "platform/kernel/Channel.h"

void CloseHandle(int) {}

TChannel::TChannel(TChannel &&Other) noexcept : handle_(Other.handle_)
{
    Other.handle_ = -1;
}

TChannel &TChannel::operator=(TChannel &&Other) noexcept
{
    if (this != &Other) {
        handle_ = Other.handle_;
        Other.handle_ = -1;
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
    handle_ = -1;
}

void TChannel::DropHandles()
{
    handles_.clear();
}

int TChannel::TakeHandle()
{
    return -1;
}

bool TChannel::Write(std::span<const uint8_t>, std::span<const int>)
{
    return false;
}

bool TChannel::Fill(TDeadline, TChannelRead &Why)
{
    Why = TChannelRead::crClosed;
    return false;
}

TChannelRead TChannel::Read(std::span<uint8_t>, TDeadline)
{
    return TChannelRead::crClosed;
}
