// Texts and file names as a plug-in in this process takes them: in the ANSI
// code page on Windows (932 on a Japanese system), in UTF-8 on POSIX, where
// nothing changes. POSIX in PluginText.cpp, Windows in platform/win32/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A plug-in's text (a title, an extension list) in UTF-8.
std::string PluginTextToUtf8(std::string_view Text);
// The name by which a plug-in opens the file: the path in the plug-in's code
// page, else its short (8.3) name; none when neither can be had, and the file
// must then go to the plug-in through memory.
std::optional<std::string> PluginFileName(const std::string &Path);
