/*
 * Runs each file of two corpus folders through loading and a small draw, as a bitmap or as an
 * icon. A file passes if it draws or raises EInvalidGraphic; another exception fails the test. An
 * empty folder fails too, so a wrong path cannot pass unnoticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"

namespace {

std::vector<std::filesystem::path> Files(const char *Folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(Folder))
        files.push_back(entry.path());
    // Directory order is unspecified, so sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Every file the fuzzers start from or ever tripped over loads, draws and
// frees cleanly, or raises EInvalidGraphic.
template <class Graphic> void LoadAndDraw(const std::filesystem::path &File)
{
    Graphic graphic;
    try {
        graphic.LoadFromFile(File.string());
    } catch (const EInvalidGraphic &) {
        return;
    }
    // The cap of 64 keeps the canvas small whatever size the file claims.
    TCanvas canvas(std::min(graphic.Width(), 64), std::min(graphic.Height(), 64));
    graphic.Draw(canvas, TRect{0, 0, canvas.Width(), canvas.Height()});
}

TEST(Corpus, BitmapsLoadOrRaiseInvalidGraphic)
{
    // Palettes count process-wide, so the test compares with this start value.
    const int live = LivePaletteCount();
    auto files = Files(LUMORA_BITMAP_CORPUS);
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        SCOPED_TRACE(file.filename().string());
        LoadAndDraw<TBitmap>(file);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Corpus, IconsLoadOrRaiseInvalidGraphic)
{
    auto files = Files(LUMORA_ICON_CORPUS);
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        SCOPED_TRACE(file.filename().string());
        LoadAndDraw<TIcon>(file);
    }
}

}  // namespace
