/*
 * Turns a plug-in's numbered answers into a TSPIInformation. Each question lets the plug-in write
 * into a large scratch buffer, from which only the announced part is copied back. The numbers are
 * asked in ascending order, a result of zero or less counts as no answer, and the UTF-8 variant
 * converts the finished texts.
 */
#include "plugin/SPIInformation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/kernel/PluginText.h"

namespace {

// One byte less than MaxInformationText: at most 255 bytes are copied into a zero-filled 256-byte
// buffer, so its last byte stays NUL.
constexpr int32_t kInfoBufferLen = 255;
// Room behind the announced length for plug-ins that ignore it.
constexpr size_t kInfoSpareRoom = 64 * 1024;

using TInfoBuffer = std::array<char, MaxInformationText>;

// The text up to the first NUL, never past the buffer, even when the plug-in
// filled all of it.
std::string TextOf(const TInfoBuffer &Buffer)
{
    return std::string(Buffer.data(), ::strnlen(Buffer.data(), Buffer.size()));
}

} // namespace

int32_t CallGetPluginInfo(const TGetPluginInfo &GetPluginInfo, int32_t InfoNo, char *Buf, int32_t BufLen)
{
    // A negative length counts as zero here, though the plug-in still receives BufLen as given.
    const size_t announced = static_cast<size_t>(std::max<int32_t>(BufLen, 0));
    const auto spacious = std::make_unique_for_overwrite<char[]>(announced + kInfoSpareRoom);
    // The spare room stays uninitialised because it is never read back; a plug-in that writes
    // nothing yields an empty text.
    std::memset(spacious.get(), 0, announced + 1);
    const int32_t result = GetPluginInfo(InfoNo, spacious.get(), BufLen);
    if (announced > 0) {
        const size_t length = ::strnlen(spacious.get(), announced);
        std::memcpy(Buf, spacious.get(), length);
        // A text that fills all announced bytes gets no terminator: 300 bytes written for 255
        // announced leave 255 bytes in Buf.
        if (length < announced)
            Buf[length] = '\0';
    }
    return result;
}

TSPIInformation ReadSPIInformation(const TGetPluginInfo &Raw)
{
    const auto GetPluginInfo = [&Raw](int32_t InfoNo, char *Buf, int32_t BufLen) {
        return CallGetPluginInfo(Raw, InfoNo, Buf, BufLen);
    };
    TSPIInformation info;
    TInfoBuffer first{};
    TInfoBuffer second{};
    if (GetPluginInfo(0, first.data(), kInfoBufferLen) > 0)
        info.APIVersion = TextOf(first);
    first.fill(0);
    if (GetPluginInfo(1, first.data(), kInfoBufferLen) > 0)
        info.Title = TextOf(first);

    for (int32_t pair = 0; pair < MaxExtensionPairs; ++pair) {
        // Pair 0 asks numbers 2 and 3, pair 1 asks 4 and 5.
        const int32_t n = 2 + 2 * pair;
        first.fill(0);
        if (GetPluginInfo(n, first.data(), kInfoBufferLen) <= 0)
            break;
        second.fill(0);
        if (GetPluginInfo(n + 1, second.data(), kInfoBufferLen) <= 0)
            break;
        // Appended only once both answers are in, which keeps the two lists equally long.
        info.Extensions.push_back(TextOf(first));
        info.Descriptions.push_back(TextOf(second));
    }
    return info;
}

TSPIInformation ReadSPIInformationAsUtf8(const TGetPluginInfo &GetPluginInfo)
{
    TSPIInformation info = ReadSPIInformation(GetPluginInfo);
    info.APIVersion = PluginTextToUtf8(info.APIVersion);
    info.Title = PluginTextToUtf8(info.Title);
    for (std::string &text : info.Extensions)
        text = PluginTextToUtf8(text);
    for (std::string &text : info.Descriptions)
        text = PluginTextToUtf8(text);
    return info;
}
