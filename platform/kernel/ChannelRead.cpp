// The reading that the channels of both systems share: whole reads served
// from the buffer that each system's Fill tops up.
#include "Channel.h"

#include <algorithm>
#include <cstring>

TChannelRead TChannel::Read(std::span<uint8_t> Data, TDeadline Deadline)
{
    if (handle_ < 0)
        return TChannelRead::crClosed;
    size_t done = 0;
    while (done < Data.size()) {
        if (bufferStart_ >= bufferEnd_) {
            TChannelRead why = TChannelRead::crDone;
            if (!Fill(Deadline, why))
                return why;
        }
        const size_t n = std::min(bufferEnd_ - bufferStart_, Data.size() - done);
        std::memcpy(Data.data() + done, buffer_.data() + bufferStart_, n);
        bufferStart_ += n;
        done += n;
    }
    return TChannelRead::crDone;
}
