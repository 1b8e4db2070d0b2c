// The decode source for a file: plug-ins get the file's name and the offset.
#pragma once

#include <string>

#include "decode/InSPIAbleData.h"

class TInSPIAbleFromFile : public TInSPIAbleData {
    LUMORA_CLASS(TInSPIAbleFromFile, TInSPIAbleData)
public:
    TInSPIAbleFromFile(TSPIGraphic *Graphic, const std::string &FileName);

protected:
    void ReadHead(void *Buffer, int Count) override;
    void CallGetPictureInfo(const TInSPI &ASPI, int Offset) override;
    void CallGetPreview(const TInSPI &ASPI, int Offset) override;
    void CallGetPicture(const TInSPI &ASPI, int Offset) override;
};
