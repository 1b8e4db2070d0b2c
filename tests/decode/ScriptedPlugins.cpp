/*
 * Puts real plug-in files in front of decode tests and watches what they do. AddPlugin copies a
 * built fixture under a chosen name into a folder of its own and has the collection from SPIs
 * search that folder. The journal's path is set in an environment variable before a test body
 * runs, and TakeJournal reads and clears that same file. TearDown frees the collection first and
 * then compares handle and palette counts with those SetUp took. The free functions build input
 * pictures and the bytes to expect from them.
 */
#include "ScriptedPlugins.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spi.h>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/PixelRelease.h"
#include "platform/kernel/Environment.h"
#include "tests/common/LocalBlocks.h"

#ifndef LUMORA_SCRIPTED_DIR
#error "LUMORA_SCRIPTED_DIR names the folder of the built scripted plug-ins"
#endif

namespace fs = std::filesystem;

void PrintTo(const TReport &Report, std::ostream *Out)
{
    *Out << "{stage " << static_cast<int>(Report.Stage) << ", " << Report.Percent << "%, redraw "
         << Report.RedrawNow << ", (" << Report.R.Left << "," << Report.R.Top << "," << Report.R.Right << ","
         << Report.R.Bottom << "), \"" << Report.Msg << "\", sender " << Report.Sender << "}";
}

TProgressEvent TReportLog::Handler()
{
    // The handler keeps a pointer to this log, so the log must stay in place and outlive whatever
    // holds the handler.
    return [this](TObject *Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect &R,
                  const std::string &Msg) { Reports.push_back({Sender, Stage, PercentDone, RedrawNow, R, Msg}); };
}

std::vector<std::string> TReportLog::Messages() const
{
    std::vector<std::string> messages;
    for (const TReport &r : Reports)
        messages.push_back(r.Msg);
    return messages;
}

void ScriptedTest::SetUp()
{
    SetEnvironmentVariable("LUMORA_SCRIPTED_JOURNAL", TempPath("journal.txt").c_str());
    SetEnvironmentVariable("LUMORA_SCRIPTED_ACCEPT", "");
    // These two counts are the baseline for TearDown, so they are taken before the test can load a
    // plug-in.
    liveHandles_ = LiveLocalBlocks();
    livePalettes_ = LivePaletteCount();
}

void ScriptedTest::TearDown()
{
    // The collection has to go before the counts are compared, or blocks it still holds would be
    // reported as leaks.
    spis_.reset();
    FinishPixelReleases();
    // LiveLocalBlocks may give no value; the handle check is then skipped, while palettes are
    // still compared.
    if (liveHandles_) {
        EXPECT_EQ(*LiveLocalBlocks(), *liveHandles_) << "local-memory handles leaked";
    }
    EXPECT_EQ(LivePaletteCount(), livePalettes_) << "palettes leaked";
    // The environment belongs to the whole process, so values left here would reach the next test.
    SetEnvironmentVariable("LUMORA_SCRIPTED_JOURNAL", "");
    SetEnvironmentVariable("LUMORA_SCRIPTED_ACCEPT", "");
}

TSPIs &ScriptedTest::SPIs()
{
    if (spis_ == nullptr) {
        spis_ = std::make_unique<TSPIs>(nullptr);
        spis_->SearchOptions = 0;
    }
    return *spis_;
}

TInSPI *ScriptedTest::AddPlugin(const std::string &Name, TPreviewExport Export)
{
    const fs::path folder = TempPath("plugin-" + Name);
    fs::create_directories(folder);
    const char *built = Export == TPreviewExport::pePreview ? "scripted.spi" : "scripted_nopreview.spi";
    // Without an overwrite option copy_file throws when the target exists, so a test can use each
    // Name once.
    fs::copy_file(Utf8Path(PathIn(LUMORA_SCRIPTED_DIR, built)), folder / (Name + ".spi"));
    TSPIs &spis = SPIs();
    const int before = spis.Count();
    spis.Search((folder / "*.spi").string());
    EXPECT_EQ(spis.Count(), before + 1) << "the scripted plug-in " << Name << " did not load";
    // A plug-in just found is expected at the end of the list. Null comes back when nothing was
    // added or the last item is not a TInSPI, so callers should check the result.
    return spis.Count() > before ? dynamic_cast<TInSPI *>(spis.Items(spis.Count() - 1)) : nullptr;
}

std::vector<std::string> ScriptedTest::TakeJournal(bool WithProgress)
{
    std::vector<std::string> lines;
    const std::string path = TempPath("journal.txt");
    {
        // The inner scope closes the stream before the removal below, because Windows does not
        // delete a file that is open this way. A missing journal gives an empty list.
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (WithProgress || line.find(" progress ") == std::string::npos)
                lines.push_back(line);
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    return lines;
}

std::string ScriptedTest::WriteFile(const std::string &Name, const std::string &Bytes) const
{
    return folder_.Write(Name, Bytes);
}

std::string Script(const std::string &Keys)
{
    return "SCRIPTED " + Keys + "\n";
}

std::vector<uint8_t> ScriptedBits(size_t Count, int Seed)
{
    std::vector<uint8_t> bits(Count);
    // Values wrap at 256: with Seed 0, byte 36 is 252 and byte 37 is 3.
    for (size_t i = 0; i < Count; ++i)
        bits[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(Seed));
    return bits;
}

std::vector<uint8_t> ScriptedColors(size_t Count)
{
    std::vector<uint8_t> colors;
    // Four bytes for each colour, wrapping at 256: colour 100 is 100, 155, 44, 0.
    for (size_t i = 0; i < Count; ++i) {
        colors.push_back(static_cast<uint8_t>(i));
        colors.push_back(static_cast<uint8_t>(255 - i));
        colors.push_back(static_cast<uint8_t>(3 * i));
        colors.push_back(0);
    }
    return colors;
}

namespace {
void Put16(std::string &S, uint16_t V)
{
    S.push_back(static_cast<char>(V & 0xFF));
    S.push_back(static_cast<char>(V >> 8));
}
void Put32(std::string &S, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        S.push_back(static_cast<char>((V >> (8 * i)) & 0xFF));
}
} // namespace

std::string MakeBmp(int Width, int Height, int Seed)
{
    // Rows are padded to a multiple of four bytes: width 3 needs 9 and takes 12, width 5 needs 15
    // and takes 16.
    const uint32_t row = (static_cast<uint32_t>(Width) * 3 + 3) / 4 * 4;
    const uint32_t pixels = row * static_cast<uint32_t>(Height);
    std::string s;
    s += "BM";
    Put32(s, 54 + pixels);
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(Width));
    Put32(s, static_cast<uint32_t>(Height));
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0);
    Put32(s, pixels);
    Put32(s, 3780);
    Put32(s, 3780);
    Put32(s, 0);
    Put32(s, 0);
    // The ramp runs on through the row padding, so at width 3 the second row starts at Seed + 12,
    // not Seed + 9.
    for (uint32_t i = 0; i < pixels; ++i)
        s.push_back(static_cast<char>(Seed + static_cast<int>(i)));
    return s;
}
