/*
 * Turns Qt keys and modifiers into the codes and bits that shortcuts compare. KeyShiftStateOf
 * joins the two mappings by passing both results to KeyShiftState, and no state is kept between
 * calls.
 */
#include "platform/qt/QtKeys.h"

uint16_t VirtualKeyOf(int QtKey)
{
    if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9))
        return static_cast<uint16_t>(QtKey);   // both use the ASCII capitals and digits
    // Both function-key ranges are consecutive, so the distance from F1 carries over: Key_F5 is 4
    // past Key_F1 and gives VK_F1 + 4, which is VK_F5.
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12)
        return static_cast<uint16_t>(VK_F1 + (QtKey - Qt::Key_F1));
    switch (QtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Minus: return VK_OEM_MINUS;
    default: return 0;
    }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers)
{
    // Other modifiers, such as Meta or the keypad flag, are dropped.
    TShiftState shift = 0;
    if (Modifiers & Qt::ShiftModifier)
        shift |= ssShift;
    if (Modifiers & Qt::ControlModifier)
        shift |= ssCtrl;
    if (Modifiers & Qt::AltModifier)
        shift |= ssAlt;
    return shift;
}

TShiftState KeyShiftStateOf(int QtKey, Qt::KeyboardModifiers Modifiers)
{
    return KeyShiftState(VirtualKeyOf(QtKey), ShiftStateOf(Modifiers));
}
