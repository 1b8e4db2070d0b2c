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
    // Reading shares the file with everyone: a lock another program holds
    // must not turn a readable picture into "could not decode".
    try {
        TFileStream file(FileName(), fmOpenRead | fmShareDenyNone);
        const int64_t count = std::min<int64_t>(file.Size(), Count);
        if (count <= 0)
            return;
        // Read aside first, so that a short read leaves Buffer as it was.
        std::vector<uint8_t> head(static_cast<size_t>(count));
        file.ReadBuffer(head.data(), count);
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
