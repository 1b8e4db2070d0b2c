#include "decode/InSPIAbleFromStream.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/BmpImageStream.h"

TInSPIAbleFromStream::TInSPIAbleFromStream(TSPIGraphic *Graphic, TStream &Stream, const std::string &FileName)
    : TInSPIAbleData(Graphic, FileName)
{
    if (Stream.InheritsFrom(TMemoryStream::ClassInfo())) {
        memory_ = static_cast<const uint8_t *>(static_cast<TMemoryStream &>(Stream).Memory());
    } else if (Stream.InheritsFrom(TBmpImageStream::ClassInfo()) &&
               static_cast<TBmpImageStream &>(Stream).Memory() != nullptr) {
        // The image a plug-in graphic converts itself through is memory too,
        // when it lies in one run.
        memory_ = static_cast<TBmpImageStream &>(Stream).Memory();
    } else {
        ownStream_ = std::make_unique<TMemoryStream>();
        ownStream_->LoadFromStream(Stream);
        memory_ = static_cast<const uint8_t *>(ownStream_->Memory());
    }
    memorySize_ = Stream.Size();
}

TInSPIAbleFromStream::~TInSPIAbleFromStream()
{
    ownStream_.reset();
}

void TInSPIAbleFromStream::ReadHead(void *Buffer, int Count)
{
    const int64_t count = std::min<int64_t>(memorySize_, Count);
    if (count > 0)
        std::memcpy(Buffer, memory_, static_cast<size_t>(count));
}

// A stream shorter than the offset has nothing there to offer: the attempt
// passes without a plug-in call rather than with an address past the data.
void TInSPIAbleFromStream::CallGetPictureInfo(const TInSPI &ASPI, int Offset)
{
    if (HasDataAt(Offset))
        DoGetPictureInfo(ASPI, DataAt(Offset), memorySize_ - Offset, SPI_INPUT_MEMORY);
}

void TInSPIAbleFromStream::CallGetPreview(const TInSPI &ASPI, int Offset)
{
    if (HasDataAt(Offset))
        DoGetPreview(ASPI, DataAt(Offset), memorySize_ - Offset, SPI_INPUT_MEMORY);
}

void TInSPIAbleFromStream::CallGetPicture(const TInSPI &ASPI, int Offset)
{
    if (HasDataAt(Offset))
        DoGetPicture(ASPI, DataAt(Offset), memorySize_ - Offset, SPI_INPUT_MEMORY);
}
