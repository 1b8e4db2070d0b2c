// The system's text for a Windows error code, in UTF-8.
#pragma once

#include <string>

std::string SystemMessage(unsigned long Code);
