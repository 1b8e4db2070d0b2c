/*
 * Runs one picture past the candidate plug-ins and keeps the bitmap blocks of the first that
 * returns a complete one. Decode drives it: DecodeWith asks a plug-in whether it takes the head,
 * then the subclass's Call methods choose the data and come back through the DoGet methods, which
 * fill the two block handles. Layout then decides whether those blocks count as a picture, and a
 * failed attempt is freed before the next. Progress runs the other way, from the plug-in through
 * ProgressCallback to OnProgress, and a handler's exception waits in pendingFailure_ until the
 * plug-in has returned.
 */
#include "decode/InSPIAbleData.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "decode/SPIGraphic.h"
#include "platform/kernel/MulDiv.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TryFinally.h"
#include "plugin/SPIModule.h"
#include "plugin/SPIs.h"

TInSPIAbleData::TInSPIAbleData(TSPIGraphic *Graphic, std::string FileName)
    : fileName_(std::move(FileName)), graphic_(Graphic)
{
}

// The locks and the text handle in pictureInfo_ are not released by the members' own destructors,
// so this must run before they do.
TInSPIAbleData::~TInSPIAbleData()
{
    FreeHandles();
}

const BITMAPINFO *TInSPIAbleData::BitmapInfo()
{
    if (infoAddress_ == nullptr && info_.Get() != nullptr)
        infoAddress_ = LocalLock(info_.Get());
    return static_cast<const BITMAPINFO *>(infoAddress_);
}

const void *TInSPIAbleData::Bits()
{
    if (bitsAddress_ == nullptr && bits_.Get() != nullptr)
        bitsAddress_ = LocalLock(bits_.Get());
    return bitsAddress_;
}

namespace {

// Release function for pixel memory given away by TakeBits: it ends the one lock Bits took, then
// frees the block.
void FreeLockedBlock(void *Handle)
{
    LocalUnlock(Handle);
    LocalFree(Handle);
}

} // namespace

TPixelMemory TInSPIAbleData::TakeBits()
{
    // The lock Bits took keeps the address valid (a moveable block on
    // Windows may move only while unlocked); the memory's release ends it.
    auto *address = static_cast<uint8_t *>(const_cast<void *>(Bits()));
    if (address == nullptr)
        return nullptr;
    // Read before the handle is released, since BitsBlockSize answers 0 once bits_ is empty.
    const size_t size = BitsBlockSize();
    HLOCAL handle = bits_.Release();
    // With handle and address both gone, FreeBlocks neither unlocks nor frees the block that now
    // belongs to the pixel memory.
    bitsAddress_ = nullptr;
    return AdoptPixelMemory(address, size, &FreeLockedBlock, handle);
}

size_t TInSPIAbleData::InfoBlockSize() const
{
    return info_.Get() != nullptr ? LocalSize(info_.Get()) : 0;
}

size_t TInSPIAbleData::BitsBlockSize() const
{
    return bits_.Get() != nullptr ? LocalSize(bits_.Get()) : 0;
}

std::optional<TDIBLayout> TInSPIAbleData::Layout()
{
    if (IsEmpty() || Bits() == nullptr)
        return std::nullopt;
    return MeasureDIB(BitmapInfo(), InfoBlockSize(), BitsBlockSize());
}

bool TInSPIAbleData::HoldsPicture()
{
    return Layout().has_value();
}

// Leaves the source as if nothing had been decoded. Fields already cleared are skipped, so
// repeated calls are harmless.
void TInSPIAbleData::FreeHandles()
{
    FreeBlocks();
    if (pictureInfo_.hInfo != nullptr) {
        LocalFree(pictureInfo_.hInfo);
        pictureInfo_.hInfo = nullptr;
    }
}

// Unlocking needs the handles, so it comes before the resets. The picture information stays, which
// lets DecodeWith drop a failed preview without losing it.
void TInSPIAbleData::FreeBlocks()
{
    if (infoAddress_ != nullptr) {
        LocalUnlock(info_.Get());
        infoAddress_ = nullptr;
    }
    if (bitsAddress_ != nullptr) {
        LocalUnlock(bits_.Get());
        bitsAddress_ = nullptr;
    }
    info_.Reset();
    bits_.Reset();
}

// A forced loader is the sole candidate, whatever the file's extension; otherwise the extension
// selects them. The list is empty when there is no global collection.
std::vector<TInSPI *> TInSPIAbleData::GetCandidates() const
{
    std::vector<TInSPI *> candidates;
    TSPIs *spis = GlobalSPIs();
    if (spis == nullptr)
        return candidates;
    if (spis->GraphicForcedLoader != nullptr) {
        candidates.push_back(spis->GraphicForcedLoader);
        return candidates;
    }
    std::vector<TSPI *> supported;
    spis->GetSupportedSPIs({TInSPI::ClassInfo()}, ExtractFileExt(fileName_), supported);
    candidates.reserve(supported.size());
    for (TSPI *spi : supported)
        if (auto *in = dynamic_cast<TInSPI *>(spi))
            candidates.push_back(in);
    return candidates;
}

// Tries each candidate at offset 0 and, with MacBinary set, again at 128 before moving to the
// next. When none succeeds it returns normally with the source empty, so callers must check
// IsEmpty or Layout.
void TInSPIAbleData::Decode()
{
    TSPIs *spis = GlobalSPIs();
    const int attempts = spis != nullptr && spis->MacBinary ? 2 : 1;
    ReportProgress(TProgressStage::psStarting, 0, "Loading Graphic by Susie Plugin");

    std::vector<TInSPI *> candidates;
    TryFinally([&] {
        FreeHandles();
        ReportProgress(TProgressStage::psRunning, 1, "Seeking enabled Susie Plugins");
        candidates = GetCandidates();
        // Zeroed because ReadHead may fill only part of it, or nothing, for a short or unreadable
        // source.
        uint8_t head[HeadSize] = {};
        ReadHead(head, HeadSize);
        bool decoded = false;
        for (const TInSPI *spi : candidates) {
            for (int k = 0; k < attempts && !decoded; ++k) {
                const int offset = k == 0 ? 0 : MacBinaryHeaderSize;
                ReportProgress(TProgressStage::psRunning, 1,
                               Format("Loading by [%s]", ExtractFileName(spi->FileName()).c_str()));
                const bool supported = DecodeWith(*spi, head, offset);
                decoded = HoldsPicture();
                // Reported before the failed attempt's handles are freed, and also for a plug-in
                // that refused the head.
                if (spis != nullptr && spis->OnAttempt)
                    spis->OnAttempt(spis, TSPIAttempt{spi, offset, supported, lastResult_, decoded});
                if (!decoded)
                    FreeHandles();
            }
            if (decoded)
                break;
        }
    }, [&] {
        // Runs on failure and on exceptions too, so every psStarting report gets its psEnding.
        candidates.clear();
        ReportProgress(TProgressStage::psEnding, 100, "Loaded Graphic by Susie Plugin");
    });
}

bool TInSPIAbleData::DecodeWith(const TInSPI &ASPI, const uint8_t *Head, int Offset)
{
    // Reset so that OnAttempt does not get the previous attempt's result when IsSupported refuses
    // or no picture call is made.
    lastResult_ = 0;
    if (ASPI.IsSupported(fileName_.c_str(), Head + Offset) == 0)
        return false;
    CallGetPictureInfo(ASPI, Offset);
    TSPIs *spis = GlobalSPIs();
    if (spis != nullptr && spis->GraphicPreview) {
        CallGetPreview(ASPI, Offset);
        // A preview that failed or whose blocks are incomplete falls back to the full picture. The
        // blocks are emptied first, as GetPicture writes into the same handles.
        if (!HoldsPicture()) {
            FreeBlocks();
            CallGetPicture(ASPI, Offset);
        }
    } else {
        CallGetPicture(ASPI, Offset);
    }
    return true;
}

// The result of the call is not kept: picture information is optional and does not decide whether
// the attempt succeeds.
void TInSPIAbleData::DoGetPictureInfo(const TInSPI &ASPI, const char *Buf, intptr_t Len, uint32_t Flag)
{
    // A text handle left from an earlier call of the same decode would leak.
    if (pictureInfo_.hInfo != nullptr) {
        LocalFree(pictureInfo_.hInfo);
        pictureInfo_.hInfo = nullptr;
    }
    ASPI.GetPictureInfo(Buf, Len, Flag, &pictureInfo_);
}

void TInSPIAbleData::DoGetPreview(const TInSPI &ASPI, const char *Buf, intptr_t Len, uint32_t Flag)
{
    int32_t result;
    try {
        result = ASPI.GetPreview(Buf, Len, Flag, info_.Address(), bits_.Address(), Callback(),
                                 reinterpret_cast<intptr_t>(this));
        lastResult_ = result;
    } catch (const ESPIInvalidAPI &) {
        // This exception ends only the preview: both handles are given up, and DecodeWith finds no
        // picture and goes on to GetPicture. DoGetPicture has no such catch, so there the
        // exception leaves Decode.
        info_.Release();
        bits_.Release();
        return;
    }
    FinishPluginCall(result);
}

void TInSPIAbleData::DoGetPicture(const TInSPI &ASPI, const char *Buf, intptr_t Len, uint32_t Flag)
{
    const int32_t result = ASPI.GetPicture(Buf, Len, Flag, info_.Address(), bits_.Address(), Callback(),
                                           reinterpret_cast<intptr_t>(this));
    lastResult_ = result;
    FinishPluginCall(result);
}

void TInSPIAbleData::FinishPluginCall(int32_t Result)
{
    // After a failure the handles are the plug-in's, whatever it left in them.
    if (Result != 0) {
        info_.Release();
        bits_.Release();
    }
    if (pendingFailure_) {
        // Cleared before it is raised; left set, it would make ProgressCallback stop every later
        // call of this source.
        std::exception_ptr failure = std::exchange(pendingFailure_, nullptr);
        std::rethrow_exception(failure);
    }
}

SPI_PROGRESS TInSPIAbleData::Callback() const
{
    // Without a handler the reports have no one to reach: a plug-in in a
    // runner is answered there.
    return OnProgress ? &ProgressCallback : &QuietProgress;
}

void TInSPIAbleData::ReportProgress(TProgressStage Stage, uint8_t PercentDone, const std::string &Msg)
{
    if (OnProgress)
        OnProgress(graphic_, Stage, PercentDone, Stage == TProgressStage::psEnding, TRect{}, Msg);
}

int32_t SPI_CALL ProgressCallback(int32_t Num, int32_t Denom, intptr_t UserData) noexcept
{
    // UserData is the pointer DoGetPreview and DoGetPicture passed as this. Returning 0 lets the
    // plug-in go on, 1 asks it to stop.
    auto *source = reinterpret_cast<TInSPIAbleData *>(UserData);
    if (source == nullptr || !source->OnProgress)
        return 0;
    // Once the handler has failed, the plug-in is only asked to stop.
    if (source->pendingFailure_)
        return 1;
    try {
        // One unsigned byte, wrapping: 300 of 100 reports 37.
        const auto percent = static_cast<uint8_t>(static_cast<int64_t>(MulDiv(Num, 97, Denom)) + 2);
        source->ReportProgress(TProgressStage::psRunning, percent, std::string());
        return 0;
    } catch (const EAbort &) {
        // EAbort is the handler's way to cancel: the plug-in is asked to stop, but nothing is held
        // for FinishPluginCall to raise.
        return 1;
    } catch (...) {
        // Unwinding through the plug-in's C frames is undefined: hold the
        // failure and raise it once the plug-in has returned.
        source->pendingFailure_ = std::current_exception();
        return 1;
    }
}
