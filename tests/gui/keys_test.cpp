// Key data and file filters: the translations between Qt's forms and the toolkit's.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "panels/qt/keys.h"
#include "panels/qt/popups.h"

namespace {

struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers mods;
    const char* text;
    int expected;
};

TEST(KeyData, QtKeyEventsBecomeToolkitKeyData) {
    const KeyCase cases[] = {
        {Qt::Key_F1, Qt::NoModifier, "", tk::VKEY_F1},
        {Qt::Key_F10, Qt::NoModifier, "", tk::VKEY_F10},
        {Qt::Key_F12, Qt::ShiftModifier, "", tk::VKEY_F12 | tk::KEY_SHIFT},
        {Qt::Key_Return, Qt::NoModifier, "\r", tk::VKEY_ENTER},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", tk::VKEY_ENTER},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", tk::VKEY_ESC},
        {Qt::Key_A, Qt::ControlModifier, "\x01", tk::CtrlKey('A')},
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {Qt::Key_5, Qt::AltModifier, "5", '5' | tk::KEY_ALT},
        {Qt::Key_Shift, Qt::ShiftModifier, "", 0},
    };
    for (const auto& c : cases) {
        const QKeyEvent e(QEvent::KeyPress, c.qtKey, c.mods, QString::fromLatin1(c.text));
        EXPECT_EQ(tk::qtfe::KeyDataFromEvent(e), c.expected) << std::hex << c.qtKey;
    }
}

TEST(KeyData, ShortcutCodesBecomeKeySequences) {
    EXPECT_EQ(tk::qtfe::ShortcutSequence(tk::FunctionKey(1)), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(tk::qtfe::ShortcutSequence(tk::FunctionKey(11)), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(tk::qtfe::ShortcutSequence(tk::CtrlKey('A')),
              QKeySequence(Qt::ControlModifier | Qt::Key_A));
    EXPECT_EQ(tk::qtfe::ShortcutSequence(tk::CtrlKey('L')),
              QKeySequence(Qt::ControlModifier | Qt::Key_L));
    EXPECT_TRUE(tk::qtfe::ShortcutSequence(0).isEmpty());
}

TEST(FileFilter, ToolkitFilterListsBecomeQtFilters) {
    const std::pair<const char*, const char*> cases[] = {
        {"*.csv;*.txt", "Files (*.csv *.txt);;All files (*)"},
        {"*.txt", "Files (*.txt);;All files (*)"},
        {"", "All files (*)"},
        {"*.*", "All files (*)"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tk::qtfe::FileFilter(in).toStdString(), out) << in;
}

}  // namespace
