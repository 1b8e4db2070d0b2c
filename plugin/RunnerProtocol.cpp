/*
 * Encodes and decodes the frames that pass between host and runner. On the way out TWriter gathers
 * the fields, and WriteFrame puts the header in front and sends it all together with the handles.
 * On the way in ReadFrame has DecodeHeader check the header, reads the payload and then collects
 * the handles into a TFrame, whose payload a TReader takes apart. Payloads carry no type marks, so
 * writer and reader must name the same fields in the same order.
 */
#include "plugin/RunnerProtocol.h"

#include <algorithm>
#include <utility>

namespace runner {

namespace {

// Must name the last answer kind: one added after it in TKind would be refused by KnownKind until
// this is moved.
constexpr uint32_t kLastKind = static_cast<uint32_t>(TKind::anProgress);
// Payloads are read in pieces of this size, so that a header announcing a
// large frame costs nothing before the bytes arrive.
constexpr size_t kReadPiece = size_t{1} << 20;

// The kinds form two ranges, 1 to 12 for requests and 0x100 to 0x103 for answers, so 13 or 0xFF is
// refused. A request added after rqSearch needs the first range widened.
bool KnownKind(uint32_t K)
{
    return (K >= static_cast<uint32_t>(TKind::rqLoad) && K <= static_cast<uint32_t>(TKind::rqSearch)) ||
           (K >= static_cast<uint32_t>(TKind::anHello) && K <= kLastKind);
}

// Shifting gives the same bytes whatever the byte order of the machine: 0x0102 in two bytes goes
// out as 02 01. Bits beyond the given count are dropped.
void PutLE(std::vector<uint8_t> &Out, uint64_t V, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// P must have Bytes readable bytes; the callers get them from Raw or the fixed-size header. Each
// byte is widened before the shift, because shifting a 32-bit int by 32 or more is undefined.
uint64_t GetLE(const uint8_t *P, int Bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i)
        v |= static_cast<uint64_t>(P[i]) << (8 * i);
    return v;
}

} // namespace

// The exchanges leave the source with no handles, so its destructor cannot close the ones this
// frame now owns.
TFrame::TFrame(TFrame &&Other) noexcept
    : Kind(Other.Kind), Payload(std::move(Other.Payload)), Handles(std::exchange(Other.Handles, {})),
      nextHandle_(std::exchange(Other.nextHandle_, 0))
{
}

TFrame &TFrame::operator=(TFrame &&Other) noexcept
{
    if (this != &Other) {
        // Handles still owned here are closed first; overwriting the list would lose their numbers
        // and leave them open.
        CloseRest();
        Kind = Other.Kind;
        Payload = std::move(Other.Payload);
        Handles = std::exchange(Other.Handles, {});
        nextHandle_ = std::exchange(Other.nextHandle_, 0);
    }
    return *this;
}

TFrame::~TFrame()
{
    CloseRest();
}

void TFrame::CloseRest()
{
    // Entries before nextHandle_ went out through TakeHandle and belong to the caller. With three
    // handles and one taken, only indexes 1 and 2 are closed.
    for (size_t i = nextHandle_; i < Handles.size(); ++i)
        CloseHandle(Handles[i]);
    Handles.clear();
    nextHandle_ = 0;
}

int TFrame::TakeHandle()
{
    if (nextHandle_ >= Handles.size())
        throw ERunnerProtocol("a block names a handle that did not come");
    return Handles[nextHandle_++];
}

TWriter &TWriter::U16(uint16_t V)
{
    PutLE(data_, V, 2);
    return *this;
}

TWriter &TWriter::U32(uint32_t V)
{
    PutLE(data_, V, 4);
    return *this;
}

TWriter &TWriter::U64(uint64_t V)
{
    PutLE(data_, V, 8);
    return *this;
}

TWriter &TWriter::Text(const std::string &S)
{
    return Bytes({reinterpret_cast<const uint8_t *>(S.data()), S.size()});
}

TWriter &TWriter::Bytes(std::span<const uint8_t> B)
{
    // The length takes eight bytes, so the text "00IN" becomes 12 bytes. Raw alone writes no
    // length, and its reader has to know the count from another field.
    U64(B.size());
    return Raw(B);
}

TWriter &TWriter::Raw(std::span<const uint8_t> B)
{
    data_.insert(data_.end(), B.begin(), B.end());
    return *this;
}

TWriter &TWriter::Information(const TSPIInformation &Info)
{
    // Only the number of extensions is sent, so Descriptions must have at least as many entries.
    Text(Info.APIVersion).Text(Info.Title).U32(static_cast<uint32_t>(Info.Extensions.size()));
    for (size_t i = 0; i < Info.Extensions.size(); ++i)
        Text(Info.Extensions[i]).Text(Info.Descriptions[i]);
    return *this;
}

std::span<const uint8_t> TReader::Raw(size_t Count)
{
    // Subtracting avoids an overflow: at_ never passes data_.size(), while at_ + Count could wrap
    // for a huge Count.
    if (Count > data_.size() - at_)
        throw ERunnerProtocol("a frame ends inside a field");
    // The piece is a view into the payload, not a copy, and must not outlive the frame's bytes.
    const auto piece = data_.subspan(at_, Count);
    at_ += Count;
    return piece;
}

uint16_t TReader::U16()
{
    return static_cast<uint16_t>(GetLE(Raw(2).data(), 2));
}

uint32_t TReader::U32()
{
    return static_cast<uint32_t>(GetLE(Raw(4).data(), 4));
}

uint64_t TReader::U64()
{
    return GetLE(Raw(8).data(), 8);
}

bool TReader::Boolean()
{
    const uint32_t v = U32();
    if (v > 1)
        throw ERunnerProtocol("a yes-or-no field holds another value");
    return v == 1;
}

std::span<const uint8_t> TReader::Bytes(uint64_t Max)
{
    const uint64_t n = U64();
    if (n > Max)
        throw ERunnerProtocol("a field is longer than it may be");
    return Raw(static_cast<size_t>(n));
}

std::string TReader::Text(size_t Max)
{
    const auto b = Bytes(Max);
    return std::string(b.begin(), b.end());
}

TSPIInformation TReader::Information()
{
    TSPIInformation info;
    info.APIVersion = Text(MaxInformationText);
    info.Title = Text(MaxInformationText);
    const uint32_t pairs = U32();
    if (pairs > static_cast<uint32_t>(MaxExtensionPairs))
        throw ERunnerProtocol("more extension pairs than a plug-in may give");
    // Each turn adds to both lists, so they come out equally long, as code that indexes one by the
    // size of the other needs.
    for (uint32_t i = 0; i < pairs; ++i) {
        info.Extensions.push_back(Text(MaxInformationText));
        info.Descriptions.push_back(Text(MaxInformationText));
    }
    return info;
}

void TReader::End() const
{
    if (at_ != data_.size())
        throw ERunnerProtocol("a frame holds more than its fields");
}

void WriteRecord(TWriter &Out, const PictureInfo &Info)
{
    // Four fields of 4 bytes and three of 2 make the 22 bytes of RecordSize. Going field by field
    // keeps any padding of the struct out of the frame.
    Out.I32(Info.left).I32(Info.top).I32(Info.width).I32(Info.height);
    Out.U16(Info.x_density).U16(Info.y_density).U16(static_cast<uint16_t>(Info.colorDepth));
}

void ReadRecord(TReader &In, PictureInfo &Info)
{
    // hInfo is not set here; ReadPictureInfoAnswer fills it from the text block that follows the
    // record.
    Info.left = In.I32();
    Info.top = In.I32();
    Info.width = In.I32();
    Info.height = In.I32();
    Info.x_density = In.U16();
    Info.y_density = In.U16();
    Info.colorDepth = static_cast<int16_t>(In.U16());
}

std::array<uint8_t, HeaderSize> EncodeHeader(TKind Kind, uint32_t Handles, uint64_t Size)
{
    std::vector<uint8_t> out;
    PutLE(out, static_cast<uint32_t>(Kind), 4);
    PutLE(out, Handles, 4);
    PutLE(out, Size, 8);
    std::array<uint8_t, HeaderSize> header{};
    // The 4 + 4 + 8 bytes fill the array exactly. The copy does not check for room, so a new
    // header field needs a larger HeaderSize.
    std::copy(out.begin(), out.end(), header.begin());
    return header;
}

void DecodeHeader(std::span<const uint8_t, HeaderSize> Header, TKind &Kind, uint32_t &Handles, uint64_t &Size)
{
    const auto kind = static_cast<uint32_t>(GetLE(Header.data(), 4));
    Handles = static_cast<uint32_t>(GetLE(Header.data() + 4, 4));
    Size = GetLE(Header.data() + 8, 8);
    // Kind is set only after all three checks, whereas Handles and Size already hold the received
    // values when one of them raises.
    if (!KnownKind(kind))
        throw ERunnerProtocol("a frame of an unknown kind");
    if (Handles > MaxHandles)
        throw ERunnerProtocol("a frame with too many handles");
    if (Size > MaxPayload)
        throw ERunnerProtocol("a frame larger than any message");
    Kind = static_cast<TKind>(kind);
}

bool WriteFrame(TChannel &Channel, TKind Kind, const TWriter &Payload, std::span<const int> Handles)
{
    const auto &data = Payload.Data();
    // One write for header and payload: small frames cost one system call.
    std::vector<uint8_t> frame;
    frame.reserve(HeaderSize + data.size());
    // Neither the handle count nor the size is checked here; DecodeHeader refuses a frame beyond
    // the limits when it is read.
    const auto header = EncodeHeader(Kind, static_cast<uint32_t>(Handles.size()), data.size());
    frame.insert(frame.end(), header.begin(), header.end());
    frame.insert(frame.end(), data.begin(), data.end());
    return Channel.Write(frame, Handles);
}

TChannelRead ReadFrame(TChannel &Channel, TFrame &Frame, TDeadline Deadline)
{
    // Drops what an earlier read left in Frame and closes its untaken handles, so old contents
    // cannot be mistaken for this frame's.
    Frame = TFrame();
    std::array<uint8_t, HeaderSize> header{};
    TChannelRead r = Channel.Read(header, Deadline);
    if (r != TChannelRead::crDone)
        return r;
    uint32_t handles = 0;
    uint64_t size = 0;
    DecodeHeader(header, Frame.Kind, handles, size);
    size_t done = 0;
    while (done < size) {
        // A payload of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB; an empty one skips the loop.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, kReadPiece));
        Frame.Payload.resize(done + piece);
        r = Channel.Read(std::span<uint8_t>(Frame.Payload.data() + done, piece), Deadline);
        // Frame is only partly filled on this return: its kind is set but the last piece is
        // incomplete. Only crDone makes it fit to parse.
        if (r != TChannelRead::crDone)
            return r;
        done += piece;
    }
    // The handles came with the frame's first byte, so they are queued by now.
    for (uint32_t i = 0; i < handles; ++i) {
        const int h = Channel.TakeHandle(Deadline);
        if (h < 0)
            throw ERunnerProtocol("a frame announces handles that did not come");
        // Frame owns each handle as soon as it is added, so the earlier ones still get closed when
        // a later one does not come.
        Frame.Handles.push_back(h);
    }
    return TChannelRead::crDone;
}

} // namespace runner
