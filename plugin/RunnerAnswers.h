// The host's readers of the runner's answers: every field bounded, every
// block made a local-memory handle of this process and freed again when the
// answer turns out broken. Each raises ERunnerProtocol for an answer out of
// protocol. The fuzz target drives them with arbitrary frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <spi.h>

#include "plugin/RunnerProtocol.h"
#include "plugin/SPIModule.h"

struct TLoadedAnswer {
    TSPIExports Exports = 0;
    std::string FileName;
    // Read at once when the exports cover the class's required ones.
    std::optional<TSPIInformation> Information;
};

// None when the runner could not load the library.
std::optional<TLoadedAnswer> ReadLoadedAnswer(runner::TFrame &Answer);
TSPIInformation ReadInformationAnswer(runner::TFrame &Answer);
// The result; Buf gets exactly the Size bytes the call sent.
int32_t ReadPluginInfoAnswer(runner::TFrame &Answer, char *Buf, size_t Size);
int32_t ReadResultAnswer(runner::TFrame &Answer);
// Info's fields before its text handle, and the text handle when one came.
int32_t ReadPictureInfoAnswer(runner::TFrame &Answer, PictureInfo *Info);
// After a failed call the handle variables are left as they were.
int32_t ReadPictureAnswer(runner::TFrame &Answer, HLOCAL *InfoHandle, HLOCAL *BitsHandle);

// A block becomes a local-memory handle of this process; none for bkNone.
HLOCAL ReceiveBlock(runner::TReader &In, runner::TFrame &Frame);
