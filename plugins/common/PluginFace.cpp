/*
 * Answers the host's questions about a plug-in from its TPluginFace alone, without opening a
 * picture.
 */
#include "PluginFormat.h"

#include <cstring>

int32_t PluginGetInfo(const TPluginFace &Face, int32_t InfoNo, char *Buf, int32_t BufLen)
{
    if (Buf == nullptr || BufLen <= 0 || InfoNo < 0 || static_cast<size_t>(InfoNo) >= Face.Info.size())
        return 0;
    const char *text = Face.Info[InfoNo];
    size_t length = std::strlen(text);
    // One byte stays free for the zero: a BufLen of 4 takes three characters of the text.
    if (length > size_t(BufLen) - 1)
        length = size_t(BufLen) - 1;
    std::memcpy(Buf, text, length);
    Buf[length] = '\0';
    return static_cast<int32_t>(length);
}

int32_t PluginIsSupported(const TPluginFace &Face, const void *Head)
{
    return Head != nullptr && Face.Matches(static_cast<const uint8_t *>(Head)) ? 1 : 0;
}
