// Translation between Qt key events and the toolkit's key data word.
#pragma once

#include <QKeySequence>

class QKeyEvent;

namespace tk::qtfe {

// The toolkit's key data for a key press: ASCII in the low byte, virtual-key
// code in the second byte, KEY_CTRL/KEY_SHIFT/KEY_ALT above; 0 for keys the
// toolkit has no code for (a lone modifier key, for instance).
int KeyDataFromEvent(const QKeyEvent& event);

// The key sequence that operates a control with the given shortcut code
// (FunctionKey(n), CtrlKey(letter)); empty when the code names no key.
QKeySequence ShortcutSequence(int keyData);

}  // namespace tk::qtfe
