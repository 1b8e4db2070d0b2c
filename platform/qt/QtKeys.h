// Qt's key codes and modifiers as the platform's virtual-key codes.
#pragma once

#include <cstdint>

#include <Qt>

#include "platform/ui/ShortCut.h"

// 0 for a key without a virtual-key code. "+" and "=" are the plus key,
// "-" the minus key, on the main block and the keypad alike.
uint16_t VirtualKeyOf(int QtKey);
TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers);
// The modifiers of a key press as shortcuts see them (KeyShiftState).
TShiftState KeyShiftStateOf(int QtKey, Qt::KeyboardModifiers Modifiers);
