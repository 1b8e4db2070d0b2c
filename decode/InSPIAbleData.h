// The decode source: offers one picture (a file or a stream's memory) to the
// candidate import plug-ins until one of them returns a bitmap, and owns the
// two local-memory blocks of that bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <spi.h>

#include "platform/graphics/DIBLayout.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/PixelMemory.h"
#include "platform/kernel/LocalMemory.h"
#include "platform/rtl/Object.h"

class TInSPI;
class TSPIGraphic;

class TInSPIAbleData : public TObject {
    LUMORA_CLASS(TInSPIAbleData, TObject)
public:
    // The head that Decode reads: at either offset the 2048 bytes that
    // IsSupported looks at still follow.
    static constexpr int HeadSize = 2176;
    static constexpr int MacBinaryHeaderSize = 128;

    TInSPIAbleData(TSPIGraphic *Graphic, std::string FileName);
    ~TInSPIAbleData() override;

    void Decode();
    bool IsEmpty() const { return info_.Get() == nullptr || bits_.Get() == nullptr; }
    // Lock the block on first use; the address stays valid until the next
    // Decode or the destruction of the source.
    const BITMAPINFO *BitmapInfo();
    const void *Bits();
    // Gives the pixel block up, locked where Bits has it, to be unlocked and
    // freed with the memory; the source is empty afterwards.
    TPixelMemory TakeBits();
    // What the plug-in really allocated, to bound every read of the blocks.
    size_t InfoBlockSize() const;
    size_t BitsBlockSize() const;
    // The layout of the blocks' DIB, none unless the blocks hold all of it.
    std::optional<TDIBLayout> Layout();

    const std::string &FileName() const { return fileName_; }
    const PictureInfo &GetPictureInfoRecord() const { return pictureInfo_; }
    TSPIGraphic *Graphic() const { return graphic_; }

    TProgressEvent OnProgress;

protected:
    virtual void ReadHead(void *Buffer, int Count) = 0;
    virtual void CallGetPictureInfo(const TInSPI &ASPI, int Offset) = 0;
    virtual void CallGetPreview(const TInSPI &ASPI, int Offset) = 0;
    virtual void CallGetPicture(const TInSPI &ASPI, int Offset) = 0;

    // Shared by both sources: the plug-in calls with the data as Buf and Len.
    void DoGetPictureInfo(const TInSPI &ASPI, const char *Buf, intptr_t Len, uint32_t Flag);
    void DoGetPreview(const TInSPI &ASPI, const char *Buf, intptr_t Len, uint32_t Flag);
    void DoGetPicture(const TInSPI &ASPI, const char *Buf, intptr_t Len, uint32_t Flag);

private:
    friend int32_t SPI_CALL ProgressCallback(int32_t Num, int32_t Denom, intptr_t UserData) noexcept;

    // Blocks that do not hold the bitmap their header describes count as no
    // picture at all.
    bool HoldsPicture();
    void FreeBlocks();
    void FreeHandles();
    std::vector<TInSPI *> GetCandidates() const;
    // Whether IsSupported took the head.
    bool DecodeWith(const TInSPI &ASPI, const uint8_t *Head, int Offset);
    // After a GetPicture or GetPreview: drop the handles of a failed call and
    // raise what the progress handler raised inside it.
    void FinishPluginCall(int32_t Result);
    void ReportProgress(TProgressStage Stage, uint8_t PercentDone, const std::string &Msg);
    // The callback of a picture call: ProgressCallback, or QuietProgress
    // when no handler is set.
    SPI_PROGRESS Callback() const;

    TLocalHandle info_;
    TLocalHandle bits_;
    const void *infoAddress_ = nullptr;
    const void *bitsAddress_ = nullptr;
    std::string fileName_;
    // Its text handle is owned too, but must stay where the plug-in writes it.
    PictureInfo pictureInfo_{};
    TSPIGraphic *graphic_;
    // A failure of the progress handler, held while the plug-in unwinds its
    // own frames normally.
    std::exception_ptr pendingFailure_;
    // The result of the last GetPicture or GetPreview, for OnAttempt.
    int32_t lastResult_ = 0;
};

// The progress callback handed to plug-ins; UserData is the decode source.
int32_t SPI_CALL ProgressCallback(int32_t Num, int32_t Denom, intptr_t UserData) noexcept;
