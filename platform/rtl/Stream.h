// Streams: the abstract TStream with whole-buffer reads and writes that raise,
// TMemoryStream over one growable block, and TFileStream over a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Object.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
    LUMORA_CLASS(TStream, TObject)
public:
    // Reads or writes up to Count bytes; returns how many were moved.
    virtual int64_t Read(void *Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void *Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t NewSize);

    // Whole-buffer transfers: EReadError "Stream read error" or EWriteError
    // "Stream write error" when fewer bytes move.
    void ReadBuffer(void *Buffer, int64_t Count);
    void WriteBuffer(const void *Buffer, int64_t Count);
    // Copies Count bytes from Source (its whole content when Count is 0).
    int64_t CopyFrom(TStream &Source, int64_t Count);
};

class TMemoryStream : public TStream {
    LUMORA_CLASS(TMemoryStream, TStream)
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    int64_t Read(void *Buffer, int64_t Count) override;
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t NewSize) override;

    void *Memory() const { return memory_; }
    void Clear();
    // Replaces the content with the whole of Stream, read from its first byte.
    void LoadFromStream(TStream &Stream);
    void LoadFromFile(const std::string &FileName);
    void SaveToStream(TStream &Stream);

private:
    void Reserve(int64_t Capacity);

    uint8_t *memory_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t position_ = 0;
};

// Open modes and share modes, combined with "|" as on the platform. On POSIX
// share modes are advisory file locks, taken by writers only: they keep
// Lumora's own writers apart and never stop a reader. On Windows they are the
// system's own and bind every program.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
    LUMORA_CLASS(TFileStream, TStream)
public:
    // Raises EFOpenError (or EFCreateError for fmCreate) naming the file; a
    // folder, a FIFO or a socket is never opened.
    TFileStream(const std::string &FileName, uint16_t Mode);
    ~TFileStream() override;

    int64_t Read(void *Buffer, int64_t Count) override;
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    const std::string &FileName() const { return fileName_; }

private:
    std::string fileName_;
    // A file descriptor on POSIX, a HANDLE on Windows; -1 is none on both.
    intptr_t handle_ = -1;
};
