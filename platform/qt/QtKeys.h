// Qt's key codes and modifiers as the platform's virtual-key codes.
#pragma once

#include <cstdint>

#include <Qt>

#include "platform/ui/ShortCut.h"

// 0 for a key without a virtual-key code.
uint16_t VirtualKeyOf(int QtKey);
TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers);
