// The resources built into the program: "START" (the start picture, a BMP
// file image), "ICON" (the 16-colour icon, a BMP file image) and "TFORM1"
// (the main window's stored description).
#pragma once

#include <optional>
#include <string>

std::optional<std::string> ProgramResource(const std::string &Name);
