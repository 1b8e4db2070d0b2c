// The tool's output lines: fields joined by one TAB. Texts from outside (plug-in
// titles, file names) could hold a TAB or a line break of their own; those
// become blanks so that every record stays one line of the same fields.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/graphics/Graphic.h"

std::string Field(std::string_view Text);
// The fields, each through Field, joined by TAB and ended by a line feed.
std::string Line(std::initializer_list<std::string_view> Fields);
// Writes Text in one piece.
void Put(std::FILE *File, const std::string &Text);

// "starting", "running" or "ending".
const char *StageName(TProgressStage Stage);
// progress<TAB>STAGE<TAB>PERCENT<TAB>MESSAGE
std::string ProgressLine(TProgressStage Stage, uint8_t PercentDone, const std::string &Msg);
