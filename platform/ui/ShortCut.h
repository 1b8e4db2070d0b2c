// Menu shortcuts as the platform stores them: a virtual-key code in the low
// byte plus modifier flags (16460 is Ctrl+L), and their display text.
#pragma once

#include <cstdint>
#include <string>

using TShortCut = uint16_t;

enum : uint16_t {
    scNone = 0,
    scShift = 0x2000,
    scCtrl = 0x4000,
    scAlt = 0x8000,
};

// The virtual-key codes the viewer's shortcuts and the backends' key mapping use.
enum : uint16_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F11 = 0x7A,
    VK_F12 = 0x7B,
    // The keys that type "+" (with or without Shift, by layout) and "-".
    VK_OEM_PLUS = 0xBB,
    VK_OEM_MINUS = 0xBD,
};

enum TShiftStateFlag : uint8_t {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    // Mouse buttons held, as mouse events report them.
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};
using TShiftState = uint8_t;

// The modifiers of a key press as shortcuts see them: Shift is dropped for
// the plus and minus keys, since a layout may need it to type "+" at all.
TShiftState KeyShiftState(uint16_t Key, TShiftState Shift);
// The shortcut of Key (a virtual-key code) pressed with Shift.
TShortCut ShortCut(uint16_t Key, TShiftState Shift);
// "Ctrl+L", "Ins", "Del", "Shift+F5"; empty for none or an unnamed key.
std::string ShortCutToText(TShortCut ShortCut);
