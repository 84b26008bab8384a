#include "panels/qt/keys.h"

#include <QKeyEvent>
#include <array>
#include <utility>

#include "panels/toolkit.h"

namespace tk::qtfe {
namespace {

// Keys that carry a virtual-key code in the second byte of the data word.
// The codes are the ones callbacks already compare against (Enter 0x0D,
// F1..F12 0x70..0x7B), so the rest follow the same numbering.
constexpr std::array<std::pair<int, int>, 18> kVirtualKeys{{
    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Escape, 0x1B},
    {Qt::Key_Backspace, 0x08},
    {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09},
    {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},
    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
    {Qt::Key_Pause, 0x13},
    {Qt::Key_Print, 0x2C},
}};

int Modifiers(Qt::KeyboardModifiers mods) {
    int data = 0;
    if (mods & Qt::ControlModifier) data |= KEY_CTRL;
    if (mods & Qt::ShiftModifier) data |= KEY_SHIFT;
    if (mods & Qt::AltModifier) data |= KEY_ALT;
    return data;
}

}  // namespace

int KeyDataFromEvent(const QKeyEvent& event) {
    const int key = event.key();
    const int mods = Modifiers(event.modifiers());
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return FunctionKey(key - Qt::Key_F1 + 1) | mods;
    for (const auto& [qtKey, vkey] : kVirtualKeys) {
        if (key == qtKey) return (vkey << 8) | mods;
    }
    // With Ctrl or Alt held the event text is a control character, so letters
    // and digits come from the key code, upper case as CtrlKey('A') expects.
    if ((mods & (KEY_CTRL | KEY_ALT)) &&
        ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))) {
        return key | mods;
    }
    const QString text = event.text();
    if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() < 0x7F) {
        // Shift is already in the character's case.
        return text.at(0).unicode() | (mods & ~KEY_SHIFT);
    }
    return 0;
}

QKeySequence ShortcutSequence(int keyData) {
    const int vkey = (keyData & KEY_VKEY_MASK) >> 8;
    const int ascii = keyData & KEY_ASCII_MASK;
    int qtKey = 0;
    if (vkey >= 0x70 && vkey <= 0x7B) {
        qtKey = Qt::Key_F1 + (vkey - 0x70);
    } else if (vkey != 0) {
        for (const auto& [candidate, code] : kVirtualKeys) {
            if (code == vkey) {
                qtKey = candidate;
                break;
            }
        }
    } else if (ascii >= 'a' && ascii <= 'z') {
        qtKey = Qt::Key_A + (ascii - 'a');
    } else if (ascii > 0x20 && ascii < 0x7F) {
        qtKey = ascii;  // Qt's key codes for printable ASCII are the characters
    }
    if (qtKey == 0) return {};
    int mods = 0;
    if (keyData & KEY_CTRL) mods |= Qt::ControlModifier;
    if (keyData & KEY_SHIFT) mods |= Qt::ShiftModifier;
    if (keyData & KEY_ALT) mods |= Qt::AltModifier;
    return QKeySequence(qtKey | mods);
}

}  // namespace tk::qtfe
