// What the host and the plug-in runner say to each other. Every message is a
// frame: a 16-byte header (kind u32, handle count u32, payload size u64) and
// its payload, all fields little-endian and fixed-width: 32-bit values, 64-bit
// sizes and offsets, no pointer of either side. A frame may carry handles of
// shared memory; on a channel that cannot, blocks travel inline instead.
// Both sides treat what they receive as hostile: every field is bounded here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <spi.h>

#include "platform/kernel/Channel.h"
#include "platform/rtl/Exception.h"
#include "plugin/SPIInformation.h"

// A frame that breaks the protocol; the other side is taken as broken.
LUMORA_EXCEPTION(ERunnerProtocol, Exception);

namespace runner {

constexpr uint32_t ProtocolVersion = 4;
constexpr size_t HeaderSize = 16;
constexpr size_t MaxHandles = 4;
// Inline blocks of a runner that cannot share memory may be picture-sized.
constexpr uint64_t MaxPayload = (uint64_t{1} << 31) + (uint64_t{1} << 20);
constexpr size_t MaxText = 64 * 1024;
constexpr size_t HeadSize = 2048;
// The fields of PictureInfo before its text handle.
constexpr size_t RecordSize = 22;
// The classes a probe's request names by API version.
constexpr uint32_t MaxProbeClasses = 16;
// The files one search request names; a longer search is sent in parts.
constexpr uint32_t MaxSearchPlugins = 1024;

enum class TKind : uint32_t {
    // host to runner
    rqLoad = 1,           // id, required exports, path -> anLoaded
    rqFree,               // id -> anResult
    rqSetDirectory,       // folder; no answer
    rqReadInformation,    // id -> anResult, information
    rqGetPluginInfo,      // id, info no, buf len, buffer -> anResult, buffer
    rqIsSupported,        // id, file name, head -> anResult
    rqGetPictureInfo,     // id, flag, len, input, record -> anResult, record, text block
    rqGetPicture,         // id, flag, len, input, progress kind, user data -> anProgress..., anResult, two blocks
    rqGetPreview,         // as rqGetPicture
    rqProgressAnswer,     // the host's answer to anProgress
    rqProbe,              // id, required exports, class id, path, classes -> anLoaded, and when it
                          // told its information anLoaded of the class's module under class id
    rqSearch,             // required exports, classes, then id, class id, path of each file -> for each
                          // file what rqProbe answers, up to the one whose check fails; anResult
    // runner to host
    anHello = 0x100,      // protocol version, pointer bits
    anLoaded,             // loaded, exports, file name, information read?, information
    anResult,             // result and what the call gives back
    anProgress,           // num, denom: the plug-in waits for rqProgressAnswer
};

// The progress callback of a picture call: none, the host's (each report a
// round trip), or QuietProgress, which the runner answers itself.
enum class TProgressKind : uint32_t { pkNone, pkHost, pkQuiet };

// The Buf of a picture call: a file name, or memory in a shared block or
// inline, for a channel that cannot carry handles.
enum class TInputKind : uint32_t { ikName, ikShared, ikInline };

// A block of local memory handed back by the runner.
// bkFile: a file of the host's shared-memory folder, by its number after the
// prefix the host gave (a runner whose channel carries no handles).
enum class TBlockKind : uint32_t { bkNone, bkInline, bkShared, bkFile };

// One frame received: its payload and the handles that came with it, which
// it closes unless they are taken.
class TFrame {
public:
    TFrame() = default;
    TFrame(TFrame &&Other) noexcept;
    TFrame &operator=(TFrame &&Other) noexcept;
    TFrame(const TFrame &) = delete;
    TFrame &operator=(const TFrame &) = delete;
    ~TFrame();

    TKind Kind = TKind::rqFree;
    std::vector<uint8_t> Payload;
    std::vector<int> Handles;

    // The next handle in order, owned by the caller; raises when none is left.
    int TakeHandle();

private:
    void CloseRest();

    size_t nextHandle_ = 0;
};

// Builds a payload.
class TWriter {
public:
    TWriter &U16(uint16_t V);
    TWriter &U32(uint32_t V);
    TWriter &I32(int32_t V) { return U32(static_cast<uint32_t>(V)); }
    TWriter &U64(uint64_t V);
    TWriter &I64(int64_t V) { return U64(static_cast<uint64_t>(V)); }
    TWriter &Boolean(bool V) { return U32(V ? 1 : 0); }
    TWriter &Text(const std::string &S);
    TWriter &Bytes(std::span<const uint8_t> B);
    TWriter &Raw(std::span<const uint8_t> B);
    TWriter &Information(const TSPIInformation &Info);
    const std::vector<uint8_t> &Data() const { return data_; }
    std::vector<uint8_t> &Data() { return data_; }

private:
    std::vector<uint8_t> data_;
};

// Reads a payload; every read is bounded by what is really there.
class TReader {
public:
    explicit TReader(std::span<const uint8_t> Data) : data_(Data) {}
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    int64_t I64() { return static_cast<int64_t>(U64()); }
    std::string Text(size_t Max = MaxText);
    std::span<const uint8_t> Bytes(uint64_t Max);
    std::span<const uint8_t> Raw(size_t Count);
    TSPIInformation Information();
    bool Boolean();
    // Raises unless every byte was read: a longer frame is no better than a short one.
    void End() const;

private:
    std::span<const uint8_t> data_;
    size_t at_ = 0;
};

// The fields of a PictureInfo before its text handle, which never crosses.
void WriteRecord(TWriter &Out, const PictureInfo &Info);
void ReadRecord(TReader &In, PictureInfo &Info);

std::array<uint8_t, HeaderSize> EncodeHeader(TKind Kind, uint32_t Handles, uint64_t Size);
// Raises ERunnerProtocol for a header no frame may have.
void DecodeHeader(std::span<const uint8_t, HeaderSize> Header, TKind &Kind, uint32_t &Handles, uint64_t &Size);

bool WriteFrame(TChannel &Channel, TKind Kind, const TWriter &Payload, std::span<const int> Handles = {});
// crDone with the frame read whole; raises ERunnerProtocol for a broken one.
TChannelRead ReadFrame(TChannel &Channel, TFrame &Frame, TDeadline Deadline = NoDeadline);

} // namespace runner
