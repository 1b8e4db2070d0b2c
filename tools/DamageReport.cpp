/*
 * Puts the questions of a decode to the plug-ins once more, to learn whether one of them calls its
 * result damaged. Each candidate is shown the data's head at offset 0 and, with MacBinary on, past
 * that header; those that accept it are asked for their picture information. The first to answer
 * with success and exactly the text "damaged" makes the result true. A stream is left at position
 * 0 for the next reader.
 */
#include "tools/DamageReport.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include "decode/InSPIAbleData.h"

namespace {

const std::string DamagedText = "damaged";

// The record's text, bounded by the block the plug-in really allocated, and
// the block freed.
std::string TakeText(HLOCAL Text)
{
    if (Text == nullptr)
        return std::string();
    std::string text;
    const size_t size = LocalSize(Text);
    if (const auto *at = static_cast<const char *>(LocalLock(Text)); at != nullptr) {
        text.assign(at, strnlen(at, size));
        LocalUnlock(Text);
    }
    // Freed even when the lock failed, so that no path leaks the block.
    LocalFree(Text);
    return text;
}

std::vector<char> ReadData(const std::string &Input, TStream *Stream)
{
    std::vector<char> data;
    // A stream is read whole because GetPictureInfo gets it as a memory block. For a file the head
    // is enough, as the plug-in is given its name; one that cannot be opened gives empty data and
    // so an all-zero head.
    if (Stream != nullptr) {
        data.resize(static_cast<size_t>(Stream->Size()));
        Stream->SetPosition(0);
        data.resize(static_cast<size_t>(Stream->Read(data.data(), static_cast<int64_t>(data.size()))));
        Stream->SetPosition(0);
    } else {
        std::ifstream file(Input, std::ios::binary);
        data.resize(TInSPIAbleData::HeadSize);
        file.read(data.data(), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<size_t>(file.gcount()));
    }
    return data;
}

} // namespace

bool PluginFoundDamage(TSPIs &SPIs, const std::string &Input, TStream *Stream)
{
    const std::string name = Stream != nullptr ? std::string() : Input;
    std::vector<TSPI *> candidates;
    if (SPIs.GraphicForcedLoader != nullptr)
        candidates.push_back(SPIs.GraphicForcedLoader);
    else
        SPIs.GetSupportedSPIs({TInSPI::ClassInfo()}, name, candidates);
    std::vector<char> data = ReadData(Input, Stream);
    // The head a decode shows IsSupported: zero-filled, so that 2048 bytes
    // follow either offset.
    std::array<char, TInSPIAbleData::HeadSize> head{};
    std::memcpy(head.data(), data.data(), std::min(data.size(), head.size()));
    const int attempts = SPIs.MacBinary ? 2 : 1;
    for (TSPI *spi : candidates) {
        auto *in = dynamic_cast<TInSPI *>(spi);
        if (in == nullptr)
            continue;
        for (int k = 0; k < attempts; ++k) {
            const size_t offset = k == 0 ? 0 : TInSPIAbleData::MacBinaryHeaderSize;
            if (in->IsSupported(name.c_str(), head.data() + offset) == 0)
                continue;
            PictureInfo info{};
            int32_t result = 0;
            if (Stream != nullptr) {
                // A stream of 100 bytes has nothing at offset 128, and the subtraction below would
                // wrap around.
                if (offset > data.size())
                    continue;
                result = in->GetPictureInfo(data.data() + offset, static_cast<intptr_t>(data.size() - offset),
                                            SPI_INPUT_MEMORY, &info);
            } else {
                result = in->GetPictureInfo(Input.c_str(), static_cast<intptr_t>(offset), SPI_INPUT_FILE, &info);
            }
            const HLOCAL text = info.hInfo; // packed: never bind a reference to it
            // TakeText stands first so that the block is freed even when result is an error; the
            // other way round, the && would skip it.
            if (TakeText(text) == DamagedText && result == 0)
                return true;
        }
    }
    return false;
}
