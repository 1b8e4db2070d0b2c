// TFileStream over a Windows file handle. Share modes are the system's own,
// so they bind every program, as the open modes' names promise.
#include "platform/rtl/Stream.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "SystemMessage.h"
#include "WideText.h"
#include "Win32Api.h"

namespace {

// The stream keeps its handle as an integer, with -1, the value of INVALID_HANDLE_VALUE, for none.
HANDLE HandleOf(intptr_t Handle)
{
    return reinterpret_cast<HANDLE>(Handle);
}

// Turns what Mode denies to others into what Windows lets them do. With no share mode named, a new
// file is exclusive and an opened one is shared for reading and writing. Deletion is never shared.
DWORD ShareOf(uint16_t Mode, bool Create)
{
    switch (Mode & 0x00F0) {
    case fmShareExclusive: return 0;
    case fmShareDenyWrite: return FILE_SHARE_READ;
    case fmShareDenyRead: return FILE_SHARE_WRITE;
    case fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return Create ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

} // namespace

TFileStream::TFileStream(const std::string &FileName, uint16_t Mode) : fileName_(FileName)
{
    const bool create = (Mode & fmCreate) == fmCreate;
    // Always throws. It closes the handle itself because the destructor does not run for an object
    // whose constructor throws.
    auto fail = [&](const std::string &reason) {
        if (handle_ != -1)
            ::CloseHandle(HandleOf(handle_));
        handle_ = -1;
        if (create)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), reason.c_str()));
        throw EFOpenError(Format("Cannot open file \"%s\". %s", FileName.c_str(), reason.c_str()));
    };

    DWORD access = GENERIC_READ;
    if (create) {
        access = GENERIC_READ | GENERIC_WRITE;
    } else {
        switch (Mode & 0x0003) {
        case fmOpenWrite: access = GENERIC_WRITE; break;
        case fmOpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
        default: break;
        }
    }
    const std::wstring name = Utf8ToWide(FileName);
    if (name.empty())
        fail(SystemMessage(ERROR_FILE_NOT_FOUND));
    // CREATE_ALWAYS empties a file that already exists.
    HANDLE h = ::CreateFileW(name.c_str(), access, ShareOf(Mode, create), nullptr,
                             create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        fail(code == ERROR_SHARING_VIOLATION ? std::string("The file is in use by another process")
                                             : SystemMessage(code));
    }
    // Stored before the check below, so that fail can close it.
    handle_ = reinterpret_cast<intptr_t>(h);
    // Only files on disk: a pipe, a console or a device named like a picture
    // would block or never end.
    if (::GetFileType(h) != FILE_TYPE_DISK)
        fail("Not a regular file");
}

TFileStream::~TFileStream()
{
    if (handle_ != -1)
        ::CloseHandle(HandleOf(handle_));
}

// Reads on until Count bytes are there, the file ends or a read fails; the last two just give a
// smaller result, without an exception. ReadFile counts in DWORDs, so 3 GiB take at least three
// rounds.
int64_t TFileStream::Read(void *Buffer, int64_t Count)
{
    int64_t done = 0;
    auto *p = static_cast<uint8_t *>(Buffer);
    while (done < Count) {
        const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(Count - done, 1 << 30));
        DWORD n = 0;
        if (!::ReadFile(HandleOf(handle_), p + done, chunk, &n, nullptr) || n == 0)
            break;
        done += n;
    }
    return done;
}

// Works in pieces as Read does. A result below Count means that the rest was not written, as on a
// full disk.
int64_t TFileStream::Write(const void *Buffer, int64_t Count)
{
    int64_t done = 0;
    const auto *p = static_cast<const uint8_t *>(Buffer);
    while (done < Count) {
        const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(Count - done, 1 << 30));
        DWORD n = 0;
        if (!::WriteFile(HandleOf(handle_), p + done, chunk, &n, nullptr) || n == 0)
            break;
        done += n;
    }
    return done;
}

// Returns the new position from the start of the file, or -1 on failure, such as a target before
// the start. Going past the end is allowed and does not itself grow the file.
int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const DWORD method = Origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                         : Origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                            : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = Offset;
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(HandleOf(handle_), distance, &position, method))
        return -1;
    return position.QuadPart;
}

// Windows sets the end of a file at its current position, so this moves there, cuts or extends,
// and moves back.
void TFileStream::SetSize(int64_t NewSize)
{
    const int64_t position = Position();
    if (Seek(NewSize, TSeekOrigin::soBeginning) != NewSize || !::SetEndOfFile(HandleOf(handle_))) {
        // Fetched before the position is restored, since that call can replace the last error.
        const std::string reason = SystemMessage(::GetLastError());
        SetPosition(position);
        throw EStreamError(Format("Cannot set the size of \"%s\". %s", fileName_.c_str(), reason.c_str()));
    }
    // Asked for even when it now lies past the end, as position 100 does after a cut to 40.
    SetPosition(position);
}
