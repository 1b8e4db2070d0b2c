// Whether the plug-in that decoded a picture found it damaged and filled in
// what it could not decode: it says so in its picture information's text,
// "damaged", once its GetPicture has read the same data.
#pragma once

#include <string>

#include "plugin/SPIs.h"
#include "platform/rtl/Stream.h"

// Asks each candidate import plug-in that takes the data's head, at each
// offset a decode tries, after the decode. Stream, when given, is the data
// (standard input); else Input names the file.
bool PluginFoundDamage(TSPIs &SPIs, const std::string &Input, TStream *Stream);
