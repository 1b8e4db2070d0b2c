/*
 * Packs a key code and its modifiers into one 16-bit value and turns such a value back into text.
 * The key fills the low byte and the flags sit in the top three bits, so Alt+F11 is 0x807A.
 */
#include "platform/ui/ShortCut.h"

TShiftState KeyShiftState(uint16_t Key, TShiftState Shift)
{
    // Only Shift goes: Ctrl+Shift with the plus key gives the same shortcut as Ctrl with it.
    if (Key == VK_OEM_PLUS || Key == VK_OEM_MINUS)
        return static_cast<TShiftState>(Shift & ~ssShift);
    return Shift;
}

TShortCut ShortCut(uint16_t Key, TShiftState Shift)
{
    // A larger code would run into the modifier bits: 0x2041 would read as Shift+A.
    if ((Key & 0xFF00) != 0)
        return scNone;
    TShortCut result = Key;
    if ((Shift & ssShift) != 0)
        result |= scShift;
    if ((Shift & ssCtrl) != 0)
        result |= scCtrl;
    if ((Shift & ssAlt) != 0)
        result |= scAlt;
    return result;
}

namespace {

std::string KeyName(uint8_t Key)
{
    if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9'))
        return std::string(1, static_cast<char>(Key));
    // Relies on the F key codes being consecutive: 0x7A - 0x70 + 1 gives F11.
    if (Key >= VK_F1 && Key <= VK_F12)
        return "F" + std::to_string(Key - VK_F1 + 1);
    switch (Key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    case VK_OEM_PLUS: return "+";
    case VK_OEM_MINUS: return "-";
    default: return {};
    }
}

} // namespace

std::string ShortCutToText(TShortCut ShortCut)
{
    std::string name = KeyName(static_cast<uint8_t>(ShortCut & 0xFF));
    // Modifiers with an unnamed key give no text rather than a bare "Ctrl+".
    if (name.empty())
        return {};
    std::string prefix;
    if ((ShortCut & scShift) != 0)
        prefix += "Shift+";
    if ((ShortCut & scCtrl) != 0)
        prefix += "Ctrl+";
    if ((ShortCut & scAlt) != 0)
        prefix += "Alt+";
    return prefix + name;
}
