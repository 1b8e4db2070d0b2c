// The decode source for a stream: plug-ins get its whole contents in memory,
// the stream's own block when it is a memory stream, else one copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "decode/InSPIAbleData.h"
#include "platform/rtl/Stream.h"

class TInSPIAbleFromStream : public TInSPIAbleData {
    LUMORA_CLASS(TInSPIAbleFromStream, TInSPIAbleData)
public:
    // A memory stream is used in place: the caller keeps it alive and
    // unchanged while the source is used.
    TInSPIAbleFromStream(TSPIGraphic *Graphic, TStream &Stream, const std::string &FileName);
    ~TInSPIAbleFromStream() override;

    const uint8_t *Memory() const { return memory_; }
    int64_t MemorySize() const { return memorySize_; }

protected:
    void ReadHead(void *Buffer, int Count) override;
    void CallGetPictureInfo(const TInSPI &ASPI, int Offset) override;
    void CallGetPreview(const TInSPI &ASPI, int Offset) override;
    void CallGetPicture(const TInSPI &ASPI, int Offset) override;

private:
    // Data from Offset on, or none when the stream is shorter than Offset.
    bool HasDataAt(int Offset) const { return Offset <= memorySize_; }
    const char *DataAt(int Offset) const { return reinterpret_cast<const char *>(memory_) + Offset; }

    const uint8_t *memory_ = nullptr;
    int64_t memorySize_ = 0;
    std::unique_ptr<TMemoryStream> ownStream_;
};
