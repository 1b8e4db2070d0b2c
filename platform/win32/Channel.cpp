// The channel on Windows: a named pipe of a random name that only this user
// may open, connected at once by the host itself and handed to the helper as
// its standard input and output. The host's end waits with overlapped I/O,
// so a read can end at its deadline. A pipe carries no handles: the host
// duplicates each one into or out of its peer (it holds the process; the
// helper never holds the host's), and the value follows the bytes it came
// with. A helper of a Linux host under Wine gets a socket as its standard
// streams instead; it is read the same way and never passes handles.
#include "platform/kernel/Channel.h"

#include "Win32Api.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <io.h>

#include "WideText.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// Enough for any frame in a few pieces; Windows counts a transfer in DWORDs.
constexpr DWORD kMaxTransfer = 1u << 24;
constexpr DWORD kPipeBuffer = 256 * 1024;

HANDLE Native(int Handle)
{
    return Handle < 0 ? nullptr : LongToHandle(Handle);
}

int Value(HANDLE Handle)
{
    return Handle == nullptr || Handle == INVALID_HANDLE_VALUE ? -1 : HandleToLong(Handle);
}

DWORD MillisecondsUntil(TDeadline Deadline)
{
    if (Deadline == NoDeadline)
        return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

// A security descriptor that lets only this user open the pipe.
class TOwnerOnly {
public:
    TOwnerOnly()
    {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const bool known = size != 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        ::CloseHandle(token);
        if (!known)
            return;
        PSID sid = reinterpret_cast<TOKEN_USER *>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
        auto *acl = reinterpret_cast<ACL *>(acl_.data());
        ready_ = ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
                 ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
                 ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    SECURITY_ATTRIBUTES *Attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

std::wstring RandomPipeName()
{
    unsigned char bytes[16] = {};
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return std::wstring();
    std::string name = "\\\\.\\pipe\\lumora-" + std::to_string(::GetCurrentProcessId()) + "-";
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        name += hex;
    }
    return Utf8ToWide(name);
}

} // namespace

struct TChannel::TSystemParts {
    HANDLE Out = nullptr;
    // Set on the host's end, which is overlapped.
    HANDLE Event = nullptr;
    // The helper's process, on the host's end only.
    HANDLE Peer = nullptr;

    bool HostEnd() const { return Event != nullptr; }

    ~TSystemParts()
    {
        if (Event != nullptr)
            ::CloseHandle(Event);
        if (Peer != nullptr)
            ::CloseHandle(Peer);
    }
};

void CloseHandle(int Handle)
{
    if (Handle >= 0)
        ::CloseHandle(Native(Handle));
}

TChannel::TChannel() = default;

TChannel::TChannel(int Handle) : handle_(Handle) {}

TChannel::TChannel(TChannel &&Other) noexcept
    : system_(std::move(Other.system_)), handle_(std::exchange(Other.handle_, -1)),
      handles_(std::move(Other.handles_)), buffer_(std::move(Other.buffer_)),
      bufferStart_(std::exchange(Other.bufferStart_, 0)), bufferEnd_(std::exchange(Other.bufferEnd_, 0))
{
}

TChannel &TChannel::operator=(TChannel &&Other) noexcept
{
    if (this != &Other) {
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
    const std::wstring name = RandomPipeName();
    if (name.empty())
        return false;
    TOwnerOnly owner;
    if (owner.Attributes() == nullptr)
        return false;
    // The first and only instance: a pipe someone made under the name
    // beforehand fails it, and nobody can connect after us.
    HANDLE server = ::CreateNamedPipeW(name.c_str(),
                                       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       kPipeBuffer, kPipeBuffer, 0, owner.Attributes());
    if (server == INVALID_HANDLE_VALUE)
        return false;
    HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (client == INVALID_HANDLE_VALUE || event == nullptr) {
        ::CloseHandle(server);
        if (client != INVALID_HANDLE_VALUE)
            ::CloseHandle(client);
        if (event != nullptr)
            ::CloseHandle(event);
        return false;
    }
    // Connected already by the open above; the call only confirms it.
    OVERLAPPED connect{};
    connect.hEvent = event;
    if (!::ConnectNamedPipe(server, &connect) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
        DWORD ignored = 0;
        if (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(server, &connect, &ignored, TRUE)) {
            ::CloseHandle(server);
            ::CloseHandle(client);
            ::CloseHandle(event);
            return false;
        }
    }
    Ours = TChannel(Value(server));
    Ours.system_ = std::make_unique<TSystemParts>();
    Ours.system_->Out = server;
    Ours.system_->Event = event;
    Theirs = TChannel(Value(client));
    Theirs.system_ = std::make_unique<TSystemParts>();
    Theirs.system_->Out = client;
    return true;
}

TChannel TChannel::Standard()
{
    TChannel channel;
    HANDLE self = ::GetCurrentProcess();
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    if (!::DuplicateHandle(self, ::GetStdHandle(STD_INPUT_HANDLE), self, &in, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return channel;
    if (!::DuplicateHandle(self, ::GetStdHandle(STD_OUTPUT_HANDLE), self, &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        ::CloseHandle(in);
        return channel;
    }
    channel = TChannel(Value(in));
    channel.system_ = std::make_unique<TSystemParts>();
    channel.system_->Out = out;
    // What a plug-in prints goes to standard error; what it reads is nothing.
    std::fflush(stdout);
    ::_dup2(::_fileno(stderr), 1);
    ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
    const int nothing = ::_open("NUL", _O_RDONLY | _O_BINARY);
    if (nothing >= 0) {
        ::_dup2(nothing, 0);
        ::_close(nothing);
    }
    ::SetStdHandle(STD_INPUT_HANDLE, ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
    return channel;
}

void TChannel::SetPeer(int ProcessId)
{
    if (!system_)
        return;
    if (system_->Peer != nullptr)
        ::CloseHandle(std::exchange(system_->Peer, nullptr));
    system_->Peer = ::OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(ProcessId));
}

void TChannel::Close()
{
    DropHandles();
    if (handle_ >= 0) {
        HANDLE in = Native(handle_);
        if (system_ && system_->Out != nullptr && system_->Out != in)
            ::CloseHandle(system_->Out);
        ::CloseHandle(in);
    }
    system_.reset();
    handle_ = -1;
    bufferStart_ = 0;
    bufferEnd_ = 0;
}

void TChannel::DropHandles()
{
    for (int h : handles_)
        ::CloseHandle(Native(h));
    handles_.clear();
}

namespace {

// One transfer; on an overlapped handle it waits for its end, at most until
// Deadline. False with Timeout set when the deadline came first.
bool Transfer(HANDLE Handle, HANDLE Event, void *Data, DWORD Size, bool Writing, DWORD &Done, TDeadline Deadline,
              bool &Timeout)
{
    Timeout = false;
    Done = 0;
    if (Event == nullptr)
        return Writing ? ::WriteFile(Handle, Data, Size, &Done, nullptr) != FALSE
                       : ::ReadFile(Handle, Data, Size, &Done, nullptr) != FALSE;
    OVERLAPPED overlapped{};
    overlapped.hEvent = Event;
    ::ResetEvent(Event);
    const BOOL started = Writing ? ::WriteFile(Handle, Data, Size, nullptr, &overlapped)
                                 : ::ReadFile(Handle, Data, Size, nullptr, &overlapped);
    if (!started && ::GetLastError() != ERROR_IO_PENDING)
        return false;
    if (::WaitForSingleObject(Event, MillisecondsUntil(Deadline)) == WAIT_TIMEOUT) {
        ::CancelIoEx(Handle, &overlapped);
        // Waited for: the transfer must be over before its buffer goes.
        if (::GetOverlappedResult(Handle, &overlapped, &Done, TRUE) && Done != 0)
            return true;
        Timeout = true;
        return false;
    }
    return ::GetOverlappedResult(Handle, &overlapped, &Done, FALSE) != FALSE;
}

} // namespace

bool TChannel::Write(std::span<const uint8_t> Data, std::span<const int> Handles)
{
    if (handle_ < 0 || !system_)
        return false;
    // A handle goes over as its value in the peer's table: the host makes
    // it there; a helper makes a read-only copy for the host to take away.
    std::vector<uint8_t> values;
    if (!Handles.empty() && system_->HostEnd() && system_->Peer == nullptr)
        return false;
    for (int h : Handles) {
        HANDLE self = ::GetCurrentProcess();
        HANDLE target = system_->HostEnd() ? system_->Peer : self;
        HANDLE copy = nullptr;
        if (!::DuplicateHandle(self, Native(h), target, &copy, FILE_MAP_READ, FALSE, 0))
            return false;
        const auto value = static_cast<uint64_t>(static_cast<int64_t>(HandleToLong(copy)));
        for (int i = 0; i < 8; ++i)
            values.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    for (std::span<const uint8_t> part : {Data, std::span<const uint8_t>(values)}) {
        size_t done = 0;
        while (done < part.size()) {
            const auto want = static_cast<DWORD>(std::min<size_t>(part.size() - done, kMaxTransfer));
            DWORD n = 0;
            bool timeout = false;
            if (!Transfer(system_->Out, system_->Event, const_cast<uint8_t *>(part.data() + done), want, true, n,
                          NoDeadline, timeout) ||
                n == 0)
                return false;
            done += n;
        }
    }
    return true;
}

bool TChannel::Fill(TDeadline Deadline, TChannelRead &Why)
{
    if (handle_ < 0 || !system_) {
        Why = TChannelRead::crClosed;
        return false;
    }
    if (buffer_.empty())
        buffer_.resize(kBufferSize);
    bufferStart_ = 0;
    bufferEnd_ = 0;
    DWORD n = 0;
    bool timeout = false;
    if (!Transfer(Native(handle_), system_->Event, buffer_.data(), static_cast<DWORD>(buffer_.size()), false, n,
                  Deadline, timeout) ||
        n == 0) {
        Why = timeout ? TChannelRead::crTimedOut : TChannelRead::crClosed;
        return false;
    }
    bufferEnd_ = n;
    return true;
}

int TChannel::TakeHandle(TDeadline Deadline)
{
    if (!handles_.empty()) {
        const int h = handles_.front();
        handles_.pop_front();
        return h;
    }
    if (handle_ < 0 || !system_)
        return -1;
    uint8_t bytes[8] = {};
    if (Read(bytes, Deadline) != TChannelRead::crDone)
        return -1;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    const auto number = static_cast<int64_t>(value);
    if (number < 0 || number > INT32_MAX)
        return -1;
    if (!system_->HostEnd())
        return static_cast<int>(number);
    if (system_->Peer == nullptr)
        return -1;
    // A value in the helper's table: taken over from there, read-only.
    HANDLE ours = nullptr;
    if (!::DuplicateHandle(system_->Peer, LongToHandle(static_cast<LONG>(number)), ::GetCurrentProcess(), &ours,
                           FILE_MAP_READ, FALSE, DUPLICATE_CLOSE_SOURCE))
        return -1;
    return Value(ours);
}
