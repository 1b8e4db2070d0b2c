#include "decode/InSPIAbleFromFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/rtl/Stream.h"

TInSPIAbleFromFile::TInSPIAbleFromFile(TSPIGraphic *Graphic, const std::string &FileName)
    : TInSPIAbleData(Graphic, FileName)
{
}

void TInSPIAbleFromFile::ReadHead(void *Buffer, int Count)
{
    // An unreadable file leaves the head zero; the plug-ins still get its name.
    try {
        TFileStream file(FileName(), fmOpenRead | fmShareExclusive);
        const int64_t count = std::min<int64_t>(file.Size(), Count);
        std::vector<uint8_t> head(static_cast<size_t>(std::max<int64_t>(count, 0)));
        file.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
        std::memcpy(Buffer, head.data(), head.size());
    } catch (const std::exception &) {
    }
}

void TInSPIAbleFromFile::CallGetPictureInfo(const TInSPI &ASPI, int Offset)
{
    DoGetPictureInfo(ASPI, FileName().c_str(), Offset, SPI_INPUT_FILE);
}

void TInSPIAbleFromFile::CallGetPreview(const TInSPI &ASPI, int Offset)
{
    DoGetPreview(ASPI, FileName().c_str(), Offset, SPI_INPUT_FILE);
}

void TInSPIAbleFromFile::CallGetPicture(const TInSPI &ASPI, int Offset)
{
    DoGetPicture(ASPI, FileName().c_str(), Offset, SPI_INPUT_FILE);
}
