/*
 * Turns the runner's answer frames into host values. Each reader takes the fields in the order the
 * runner wrote them through one TReader and finishes with End, so missing or surplus bytes raise
 * ERunnerProtocol. Picture answers also go through ReceiveBlock, which makes a local-memory handle
 * from an inline, shared or file block. Those handles sit in a TLocalHandle until the whole answer
 * has been checked, and the caller's variables are written only after that.
 */
#include "plugin/RunnerAnswers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/kernel/LocalMemory.h"
#include "platform/kernel/SharedMemory.h"

using namespace runner;

namespace {

// Shared blocks are bounded by what the host can address at all; LocalSize
// then bounds every read of them.
constexpr uint64_t kMaxSharedBlock = std::min<uint64_t>(uint64_t{1} << 40, SIZE_MAX);

} // namespace

namespace {

// A mapped block becomes a local-memory handle of ours.
HLOCAL Adopt(TSharedMemory &Block, uint32_t Flags)
{
    HLOCAL h = TakeAsLocalMemory(Block, Flags);
    // Raising here means that ReceiveBlock returns null for bkNone alone, so its callers can read
    // null as "no block came".
    if (h == nullptr)
        throw ERunnerProtocol("a shared block that cannot be taken over");
    return h;
}

} // namespace

HLOCAL ReceiveBlock(TReader &In, TFrame &Frame)
{
    const auto kind = static_cast<TBlockKind>(In.U32());
    const uint32_t flags = In.U32();
    const uint64_t size = In.U64();
    if (flags != LMEM_FIXED && flags != LMEM_MOVEABLE)
        throw ERunnerProtocol("a block with flags local memory does not have");
    switch (kind) {
    case TBlockKind::bkNone:
        if (flags != 0 || size != 0)
            throw ERunnerProtocol("an absent block with a size");
        return nullptr;
    case TBlockKind::bkInline: {
        // The cap keeps the cast to size_t from cutting a 64-bit size short where size_t has 32
        // bits. A size above MaxPayload then asks for MaxPayload bytes, which either raises in Raw
        // or fails the comparison below.
        const auto bytes = In.Raw(static_cast<size_t>(std::min<uint64_t>(size, MaxPayload)));
        if (bytes.size() != size)
            throw ERunnerProtocol("an inline block longer than its frame");
        // An inline block of size 0 is accepted and still gets a handle, unlike bkNone; only the
        // copy is skipped for it.
        HLOCAL h = LocalAlloc(flags, bytes.size());
        if (h == nullptr)
            throw ERunnerProtocol("no memory for a block");
        void *data = LocalLock(h);
        if (!bytes.empty())
            std::memcpy(data, bytes.data(), bytes.size());
        LocalUnlock(h);
        return h;
    }
    case TBlockKind::bkShared: {
        // Once taken, the handle is no longer closed by the frame, so the size check has to close
        // it before raising.
        const int handle = Frame.TakeHandle();
        if (size == 0 || size > kMaxSharedBlock) {
            CloseHandle(handle);
            throw ERunnerProtocol("a shared block of an impossible size");
        }
        TSharedMemory block = TSharedMemory::Open(handle, static_cast<size_t>(size));
        if (!block)
            throw ERunnerProtocol("a shared block that is not sealed or shorter than its size");
        return Adopt(block, flags);
    }
    case TBlockKind::bkFile: {
        // Only this kind has a field after the size, and it takes no handle from the frame.
        const uint64_t number = In.U64();
        if (size == 0 || size > kMaxSharedBlock)
            throw ERunnerProtocol("a shared block of an impossible size");
        TSharedMemory block = TSharedMemory::OpenFile(number, static_cast<size_t>(size));
        if (!block)
            throw ERunnerProtocol("a shared block whose file is missing or shorter than its size");
        return Adopt(block, flags);
    }
    }
    // A number outside the enum matches no case and ends up here.
    throw ERunnerProtocol("a block of an unknown kind");
}

std::optional<TLoadedAnswer> ReadLoadedAnswer(TFrame &Answer)
{
    TReader in(Answer.Payload);
    const bool loaded = in.Boolean();
    TLoadedAnswer result;
    result.Exports = in.U32();
    // Bits from SPIExportCount upwards name no export. Were the count 9, the limit would be 1 << 9
    // = 512 and 511 the highest mask accepted.
    if (result.Exports >= (TSPIExports{1} << SPIExportCount))
        throw ERunnerProtocol("exports that no plug-in has");
    result.FileName = in.Text();
    if (in.Boolean())
        result.Information = in.Information();
    in.End();
    // The other fields are read and checked even when the library did not load, so a broken answer
    // raises instead of passing for a plain refusal.
    if (!loaded)
        return std::nullopt;
    return result;
}

TSPIInformation ReadInformationAnswer(TFrame &Answer)
{
    TReader in(Answer.Payload);
    TSPIInformation info = in.Information();
    in.End();
    return info;
}

int32_t ReadPluginInfoAnswer(TFrame &Answer, char *Buf, size_t Size)
{
    TReader in(Answer.Payload);
    const int32_t result = in.I32();
    // Size is only the upper bound here. A shorter buffer gets through and is caught after End,
    // before Buf is touched.
    const auto bytes = in.Bytes(Size);
    in.End();
    if (bytes.size() != Size)
        throw ERunnerProtocol("an information buffer of another length");
    if (!bytes.empty())
        std::memcpy(Buf, bytes.data(), bytes.size());
    return result;
}

int32_t ReadResultAnswer(TFrame &Answer)
{
    TReader in(Answer.Payload);
    const int32_t result = in.I32();
    in.End();
    return result;
}

int32_t ReadPictureInfoAnswer(TFrame &Answer, PictureInfo *Info)
{
    TReader in(Answer.Payload);
    const int32_t result = in.I32();
    PictureInfo record{};
    ReadRecord(in, record);
    // The holder frees the text block when End raises, and also when Info is null and the block is
    // not handed on.
    TLocalHandle text(ReceiveBlock(in, Answer));
    in.End();
    if (Info != nullptr) {
        std::memcpy(Info, &record, offsetof(PictureInfo, hInfo));
        if (text.Get() != nullptr)
            Info->hInfo = text.Release();
    }
    return result;
}

int32_t ReadPictureAnswer(TFrame &Answer, HLOCAL *InfoHandle, HLOCAL *BitsHandle)
{
    TReader in(Answer.Payload);
    const int32_t result = in.I32();
    // The order matters: shared blocks take the frame's handles in turn, info first. Both are read
    // before the result is judged, since End must find nothing left over.
    TLocalHandle info(ReceiveBlock(in, Answer));
    TLocalHandle bits(ReceiveBlock(in, Answer));
    in.End();
    if (result != 0) {
        if (info.Get() != nullptr || bits.Get() != nullptr)
            throw ERunnerProtocol("blocks after a failed call");
        return result;
    }
    // A block whose variable is null stays with its holder and is freed on return.
    if (InfoHandle != nullptr)
        *InfoHandle = info.Release();
    if (BitsHandle != nullptr)
        *BitsHandle = bits.Release();
    return result;
}
