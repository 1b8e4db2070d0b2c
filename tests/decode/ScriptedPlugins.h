// Test support: copies of the scripted fixture plug-in under chosen names, a
// collection that holds them, the plug-ins' call journal, and recorded
// progress reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/Graphic.h"
#include "plugin/SPIs.h"
#include "tests/common/TempFolder.h"

enum class TPreviewExport { pePreview, peNoPreview };

struct TReport {
    TObject *Sender = nullptr;
    TProgressStage Stage = TProgressStage::psStarting;
    int Percent = 0;
    bool RedrawNow = false;
    TRect R;
    std::string Msg;
    bool operator==(const TReport &) const = default;
};
void PrintTo(const TReport &Report, std::ostream *Out);

// Records every report it is handed.
struct TReportLog {
    std::vector<TReport> Reports;
    TProgressEvent Handler();
    // The messages alone, in order.
    std::vector<std::string> Messages() const;
};

// Every test starts with no plug-in collection, and ends with every local-memory
// handle and palette it made freed again.
class ScriptedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs a copy of the fixture as <Name>.spi in a folder of its own and
    // searches it, so the collection keeps the order of the calls.
    TInSPI *AddPlugin(const std::string &Name, TPreviewExport Export = TPreviewExport::pePreview);
    TSPIs &SPIs();
    // The journal lines since the last call, without the lines of progress.
    std::vector<std::string> TakeJournal(bool WithProgress = false);
    std::string TempPath(const std::string &Name) const { return folder_ / Name; }
    // Writes Bytes to the file Name in the temporary folder; its path.
    std::string WriteFile(const std::string &Name, const std::string &Bytes) const;

    std::unique_ptr<TSPIs> spis_;

private:
    TTempFolder folder_;
    std::optional<size_t> liveHandles_;
    int livePalettes_ = 0;
};

// The first line of a scripted picture: "SCRIPTED " + Keys + "\n".
std::string Script(const std::string &Keys);
// What the fixture puts into its blocks.
std::vector<uint8_t> ScriptedBits(size_t Count, int Seed = 0);
std::vector<uint8_t> ScriptedColors(size_t Count);
// A BMP file image of a 24-bit picture, bottom-up, whose pixel byte i is Seed + i.
std::string MakeBmp(int Width, int Height, int Seed = 0);
