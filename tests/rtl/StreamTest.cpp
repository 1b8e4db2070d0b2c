/*
 * Checks the stream classes: the buffer calls that raise when fewer bytes move than asked, the
 * memory stream's handling of positions, and the file stream's errors and sharing. File tests work
 * in a temporary folder that each makes for itself. The sharing tests hold one stream or lock open
 * while a second stream tries the same file, so the scopes in them decide what is locked at each
 * check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "tests/common/AdvisoryLock.h"
#include "tests/common/TestSystem.h"
#include "tests/common/TempFolder.h"

namespace {

// Reads through the standard library, so a check on a file's content does not rest on the class
// under test. Binary mode keeps line ends as they are.
std::string Contents(const std::string &File)
{
    std::ifstream in(File, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Bytes(TMemoryStream &S)
{
    return std::string(static_cast<const char *>(S.Memory()), static_cast<size_t>(S.Size()));
}

// A stream that takes at most Room bytes in all, like a full disk.
class TShortStream : public TStream {
public:
    explicit TShortStream(int64_t Room) : room_(Room) {}
    int64_t Read(void *, int64_t) override { return 0; }
    // Takes what still fits and reports that smaller count without raising. Turning a short count
    // into an exception is left to WriteBuffer.
    int64_t Write(const void *, int64_t Count) override
    {
        int64_t n = std::min(Count, room_);
        room_ -= n;
        return n;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

private:
    int64_t room_;
};

TEST(Stream, ShortWritesRaiseWriteError)
{
    // Room and bytes to write: no room at all, one byte short, and far too much data.
    const std::pair<int64_t, int64_t> cases[] = {{0, 1}, {9, 10}, {4096, 70000}};
    for (const auto &[room, count] : cases) {
        TShortStream s(room);
        std::string data(static_cast<size_t>(count), 'x');
        try {
            s.WriteBuffer(data.data(), count);
            ADD_FAILURE() << "no EWriteError writing " << count << " into " << room;
        } catch (const EWriteError &e) {
            EXPECT_EQ(e.Message(), "Stream write error");
        }
    }
    // Filling the room to the last byte is no error, nor is writing nothing to a full stream.
    TShortStream fits(10);
    EXPECT_NO_THROW(fits.WriteBuffer("0123456789", 10));
    EXPECT_NO_THROW(fits.WriteBuffer("", 0));
}

TEST(Stream, WriteToAFullDeviceRaisesWriteError)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // On Linux this device opens like a file, but writes to it fail for lack of space, so the
    // error has to come from the write.
    TFileStream full("/dev/full", fmOpenWrite);
    char block[512] = {};
    EXPECT_THROW(full.WriteBuffer(block, sizeof block), EWriteError);
}

TEST(Stream, ReadingPastTheEndRaisesReadError)
{
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    // Two bytes are left from here and three are asked for.
    s.SetPosition(1);
    char buffer[8] = {};
    try {
        s.ReadBuffer(buffer, 3);
        ADD_FAILURE() << "no EReadError";
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    s.SetPosition(0);
    s.ReadBuffer(buffer, 3);
    EXPECT_STREQ(buffer, "abc");
}

TEST(MemoryStream, WritesReadsAndSeeks)
{
    TMemoryStream s;
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Memory(), nullptr);
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Position(), 5);
    // Three bytes past the end. The write fills the gap from 5 to 7 with zeros and the size
    // becomes 9.
    s.SetPosition(8);
    s.WriteBuffer("!", 1);
    EXPECT_EQ(Bytes(s), std::string("hello\0\0\0!", 9));
    // Two back from the size of 9 gives 7, and one on from there gives 8.
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 7);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::soCurrent), 8);
    // Cutting the data below the position of 8 pulls the position back to the new end.
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(Bytes(s), "hel");
}

TEST(MemoryStream, APositionOutsideTheDataReadsNothing)
{
    TMemoryStream s;
    s.WriteBuffer("secret", 6);
    char buffer[16] = {};
    // Before the data, just behind its last byte and far beyond it. Each can be set without an
    // error; the read then returns 0.
    const int64_t positions[] = {-1, -100, 6, 1000};
    for (int64_t p : positions) {
        s.SetPosition(p);
        EXPECT_EQ(s.Read(buffer, 4), 0) << p;
    }
    s.SetPosition(-1);
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_EQ(Bytes(s), "secret");
    // A write whose end would pass the largest position moves nothing.
    s.SetPosition(INT64_MAX - 2);
    EXPECT_EQ(s.Write("xyz", 3), 0);
    EXPECT_EQ(s.Size(), 6);
}

TEST(MemoryStream, LoadFromStreamTakesTheWholeStreamFromItsFirstByte)
{
    TTempFolder dir;
    const std::string file = dir.Write("data.bin", std::string("0123456789\0tail", 15));
    TFileStream source(file, fmOpenRead | fmShareDenyWrite);
    // Loading must ignore this position and start at the first byte.
    source.SetPosition(7);
    TMemoryStream copy;
    // Longer than the 15 bytes to come, so any old bytes left behind would show in the size.
    copy.WriteBuffer("old content that is longer", 26);
    copy.LoadFromStream(source);
    EXPECT_EQ(copy.Size(), 15);
    EXPECT_EQ(copy.Position(), 0);
    EXPECT_EQ(Bytes(copy), std::string("0123456789\0tail", 15));

    TMemoryStream second;
    copy.SetPosition(4);
    second.LoadFromStream(copy);
    EXPECT_EQ(Bytes(second), Bytes(copy));
    // Loading a stream from itself must keep the data, which would be lost if the target were
    // emptied before the source was read.
    copy.LoadFromStream(copy);
    EXPECT_EQ(Bytes(copy), std::string("0123456789\0tail", 15));
}

// Windows words the system's reason itself, in the user's language.
void ExpectReason(const std::string &Message, const std::string &Start, const std::string &PosixReason)
{
    // On Windows just the start of the message is compared, up to where the system's reason
    // begins.
    if (OnWindows())
        EXPECT_EQ(Message.substr(0, Start.size()), Start) << Message;
    else
        EXPECT_EQ(Message, Start + PosixReason);
}

TEST(FileStream, OpenFailuresNameTheFile)
{
    TTempFolder dir;
    const std::string missing = dir / "missing.jpg";
    try {
        TFileStream s(missing, fmOpenRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const EFOpenError &e) {
        ExpectReason(e.Message(), "Cannot open file \"" + missing + "\". ", "No such file or directory");
    }
    try {
        // POSIX lets a folder be opened for reading, so the stream has to refuse it at opening
        // rather than fail at the first read.
        TFileStream s(dir.Path(), fmOpenRead);
        ADD_FAILURE() << "opened a folder";
    } catch (const EFOpenError &e) {
        ExpectReason(e.Message(), "Cannot open file \"" + dir.Path() + "\". ", "Is a directory");
    }
    // Missing parent folders are not made. A failed creation raises EFCreateError, where a failed
    // opening raises EFOpenError.
    const std::string nowhere = dir / "no/such/folder.bmp";
    EXPECT_THROW(TFileStream(nowhere, fmCreate), EFCreateError);
}

TEST(FileStream, CreateWritesAndReadsBack)
{
    TTempFolder dir;
    const std::string file = dir.Write("out.bmp", "previous content");
    {
        // Creating over an existing file empties it: two bytes remain of what was longer. The
        // scope closes the stream before the file is read back.
        TFileStream s(file, fmCreate | fmShareExclusive);
        s.WriteBuffer("BM", 2);
        EXPECT_EQ(s.Size(), 2);
    }
    EXPECT_EQ(Contents(file), "BM");
    TFileStream s(file, fmOpenReadWrite);
    // An opened file starts at position 0, so without this the write would replace "BM".
    s.Seek(0, TSeekOrigin::soEnd);
    s.WriteBuffer("xy", 2);
    s.SetPosition(0);
    char buffer[5] = {};
    s.ReadBuffer(buffer, 4);
    EXPECT_STREQ(buffer, "BMxy");
}

TEST(FileStream, ShareModes)
{
    if (OnWindows())
        GTEST_SKIP() << "the share modes are the system's own there; tests/windows checks them";
    struct Case {
        uint16_t first, second;
        bool secondOpens;
    };
    // Pairs of modes, opened in this order on the same file. A plain fmCreate does not share with
    // other writers: it is refused after a writer that denies nothing, and refuses one that comes
    // after it.
    const Case cases[] = {
        // A reader holds no lock and never meets one, whatever its share mode.
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareExclusive, true},
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, true},
        {fmOpenRead, fmOpenRead, true},
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareExclusive, true},
        {fmOpenReadWrite | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmCreate, fmOpenRead, true},
        {fmOpenRead | fmShareExclusive, fmCreate, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyWrite, true},
        // Writers keep each other out unless both share.
        {fmOpenReadWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
        {fmOpenReadWrite | fmShareDenyNone, fmCreate | fmShareDenyNone, true},
        {fmOpenReadWrite | fmShareDenyNone, fmCreate, false},
        {fmOpenReadWrite | fmShareDenyNone, fmOpenWrite | fmShareDenyWrite, false},
        {fmOpenWrite | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
        {fmOpenReadWrite | fmShareExclusive, fmOpenWrite | fmShareDenyNone, false},
        {fmCreate, fmCreate | fmShareDenyNone, false},
    };
    TTempFolder dir;
    const std::string file = dir.Write("pic.jpg", "data");
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.first << " then " << c.second);
        // Stays open to the end of this round, so the second stream meets whatever lock it holds.
        TFileStream first(file, c.first);
        if (c.secondOpens) {
            EXPECT_NO_THROW(TFileStream(file, c.second));
        } else {
            // Asks for all the bits of fmCreate; a test for nonzero would also accept a mode that
            // has just some of them.
            const bool create = (c.second & fmCreate) == fmCreate;
            try {
                TFileStream second(file, c.second);
                ADD_FAILURE() << "the second stream opened";
            } catch (const EStreamError &e) {
                EXPECT_STREQ(e.ClassName(), create ? "EFCreateError" : "EFOpenError");
                EXPECT_EQ(e.Message(), (create ? "Cannot create file \"" : "Cannot open file \"") + file +
                                           "\". The file is in use by another process");
            }
        }
    }
    // Every lock went with its stream.
    EXPECT_NO_THROW(TFileStream(file, fmOpenReadWrite | fmShareExclusive));
}

// Another program's advisory lock, shared or exclusive, never stops a reader
// (its own open file description stands for that program here).
TEST(FileStream, ReadersIgnoreLocksThatOthersHold)
{
    const uint16_t readers[] = {fmOpenRead, fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyWrite,
                                fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyNone};
    if (!TAdvisoryLock::Supported())
        GTEST_SKIP() << "no advisory locks on this system";
    TTempFolder dir;
    const std::string file = dir.Write("held.jpg", "data");
    for (const TLockKind held : {TLockKind::Shared, TLockKind::Exclusive}) {
        // Held until the inner loop is done, so every read mode is tried under the same lock.
        const TAdvisoryLock other(file, held);
        for (const uint16_t mode : readers) {
            SCOPED_TRACE(::testing::Message() << "held " << int(held) << ", read with " << std::hex << mode);
            // Cleared for each mode, so data from the round before cannot make the check pass.
            char buffer[4] = {};
            EXPECT_NO_THROW(TFileStream(file, mode).ReadBuffer(buffer, 4));
            EXPECT_EQ(std::string(buffer, 4), "data");
        }
    }
}

// The refusal has to come before the file is emptied. A stream that cut the file while opening it
// and looked at the lock afterwards would raise the same error, but "precious" would be gone.
TEST(FileStream, CreatingAFileHeldExclusivelyKeepsItsContent)
{
    TTempFolder dir;
    const std::string file = dir.Write("held.bmp", "precious");
    {
        TFileStream holder(file, fmOpenReadWrite | fmShareExclusive);
        EXPECT_THROW(TFileStream(file, fmCreate | fmShareExclusive), EFCreateError);
        EXPECT_THROW(TFileStream(file, fmCreate), EFCreateError);
        EXPECT_THROW(TFileStream(file, fmCreate | fmShareDenyNone), EFCreateError);
    }
    // Read once the holder is gone: Windows lets no one read under it.
    EXPECT_EQ(Contents(file), "precious");
}

TEST(FileStream, CopyFromCopiesTheWholeSourceWhenCountIsZero)
{
    TMemoryStream source;
    std::string data(200000, '\0');
    // The bytes run through all 256 values, NUL included, before the pattern repeats.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    TMemoryStream target;
    // The write left the source at its end, so a count of 0 has to go back to the first byte to
    // copy all 200000.
    EXPECT_EQ(target.CopyFrom(source, 0), 200000);
    EXPECT_EQ(Bytes(target), data);
    source.SetPosition(10);
    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(source, 5), 5);
    EXPECT_EQ(Bytes(part), data.substr(10, 5));
    // The source stands at 15 now, with 199985 bytes left, fewer than asked for.
    EXPECT_THROW(part.CopyFrom(source, 1000000), EReadError);
}

} // namespace
