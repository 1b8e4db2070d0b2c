/*
 * Passes plug-in texts and file names through unchanged, as UTF-8.
 */
#include "PluginText.h"

std::string PluginTextToUtf8(std::string_view Text)
{
    return std::string(Text);
}

std::optional<std::string> PluginFileName(const std::string &Path)
{
    return Path;
}
