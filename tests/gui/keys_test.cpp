// Key data and file filters: the translations between Qt's forms and the
// toolkit's; and where key presses go on a shown panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include "gui_fixture.h"
#include "panels/qt/keys.h"
#include "panels/qt/popups.h"

namespace {

// One key event in Qt's terms and the single int the toolkit must make of it, key or character and
// modifier flags together: F12 with Shift becomes VKEY_F12 | KEY_SHIFT.
struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers mods;
    const char* text;
    int expected;
};

TEST(KeyData, QtKeyEventsBecomeToolkitKeyData) {
    // Shift is a flag where the event has no text, as with F12, but 'A' already carries it in its
    // character and gets none. Alt stays a flag beside '5'. Return and the keypad's Enter give the
    // same code, so the keypad modifier is dropped, and Shift pressed alone gives 0.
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
        // The event is built by hand and handed straight to the translation, so focus and windows
        // play no part in the result.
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
    // Code 0 means no shortcut and must give an empty sequence, not a sequence holding key 0.
    EXPECT_TRUE(tk::qtfe::ShortcutSequence(0).isEmpty());
}

TEST(FileFilter, ToolkitFilterListsBecomeQtFilters) {
    // A bare pattern list goes under one "Files" entry, its semicolons turned into spaces, with
    // "All files (*)" added after it. An empty list and "*.*" both come down to that last entry
    // alone. A list with its own names keeps them, and since it brings its own all-files entry, no
    // second one is added.
    const std::pair<const char*, const char*> cases[] = {
        {"*.csv;*.txt", "Files (*.csv *.txt);;All files (*)"},
        {"*.txt", "Files (*.txt);;All files (*)"},
        {"", "All files (*)"},
        {"*.*", "All files (*)"},
        {"csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)",
         "csv files (*.csv);;txt files (*.txt);;log files (*.log);;all files (*)"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tk::qtfe::FileFilter(in).toStdString(), out) << in;
}

// ---- delivery on a shown panel --------------------------------------------------

class PanelKeysTest : public guitest::GuiTest {
  protected:
    // Leaves the panel active and recorded before a test presses its first key. A failed assertion
    // here keeps the test body from running, so the tests may use window without checking it.
    void SetUp() override {
        panel = show("GUITEST.UIR");
        window = tk::qt::PanelWidget(panel);
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        // The window system grants activation some time after the request, and a key pressed
        // before that could miss the panel.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Panel and controls share one recorder, so a single recorded call shows both who got the
        // key and that nobody else did.
        rec.watchPanel(panel);
        for (int c : tk::ControlIds(panel)) rec.watch(panel, c);
    }

    // Through the window system, as the operator's keyboard delivers it:
    // shortcuts first, then the focused widget, or the window with none.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Sending to the QWindow leaves the choice of receiving widget to Qt, which is what these
        // tests are about.
        QTest::keyClick(window->windowHandle(), key, mods);
    }

    void clearFocus() {
        // The window may have no focus widget yet, hence the null check.
        if (QWidget* f = window->focusWidget()) f->clearFocus();
        ASSERT_EQ(window->focusWidget(), nullptr);
    }

    int panel = 0;
    QWidget* window = nullptr;
    guitest::Recorder rec;
};

struct PanelKeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int expected;
};

TEST_F(PanelKeysTest, WithNoControlFocusedTheKeyReachesThePanelCallback) {
    const PanelKeyCase cases[] = {
        {Qt::Key_F5, Qt::NoModifier, tk::FunctionKey(5)},
        {Qt::Key_F10, Qt::NoModifier, tk::VKEY_F10},
        {Qt::Key_Return, Qt::ShiftModifier, tk::VKEY_ENTER | tk::KEY_SHIFT},
        {Qt::Key_Escape, Qt::NoModifier, tk::VKEY_ESC},
        {Qt::Key_B, Qt::ControlModifier, tk::CtrlKey('B')},
        {Qt::Key_A, Qt::NoModifier, 'a'},
    };
    clearFocus();
    for (const auto& c : cases) {
        // Cleared for each key, so the size of 1 below speaks of this press alone. It is asserted
        // before front(), which needs a non-empty list.
        rec.calls.clear();
        press(c.key, c.mods);
        ASSERT_EQ(rec.calls.size(), 1u) << std::hex << c.expected;
        const auto& call = rec.calls.front();
        EXPECT_EQ(call.panel, panel);
        // Control 0 stands for the panel itself.
        EXPECT_EQ(call.control, 0);
        EXPECT_EQ(call.event, tk::EVENT_KEYPRESS);
        EXPECT_EQ(call.data1, c.expected);
        EXPECT_EQ(call.thread, guitest::GuiThread());
    }
}

TEST_F(PanelKeysTest, AFocusedWidgetThatIsNoControlLeavesTheKeyToThePanel) {
    // A widget of the panel's own that belongs to no control.
    auto* other = new QWidget(window);
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 0, 10, 10);
    other->show();
    other->setFocus();
    // If the widget had not taken the focus, this would merely repeat the case with nothing
    // focused.
    ASSERT_EQ(window->focusWidget(), other);
    press(Qt::Key_F7);
    delete other;
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls.front().control, 0);
    EXPECT_EQ(rec.calls.front().data1, tk::FunctionKey(7));
}

// The ring reports the same code the panel would have, under its own control id. The one recorded
// call shows that the panel did not get the key as well.
TEST_F(PanelKeysTest, AFocusedControlKeepsItsKeysFromThePanel) {
    const int ring = ctrl(panel, "RING");
    auto* combo = as<QComboBox>(panel, "RING");
    combo->setFocus();
    ASSERT_EQ(window->focusWidget(), combo);
    press(Qt::Key_F10);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls.front().control, ring);
    EXPECT_EQ(rec.calls.front().data1, tk::VKEY_F10);
}

// An idle program draws nothing: its text cursor rests (no blink timer runs),
// and the operator's next key or click makes it blink again.
TEST_F(PanelKeysTest, TheTextCursorRestsUntilTheNextKeyOrClick) {
    auto* ring = as<QComboBox>(panel, "RING");
    ring->setFocus();
    tk::qt::RestTextCursor();
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    press(Qt::Key_F7);
    // Kept so that the click further down is held to the same blink time, not just to a positive
    // one.
    const int blink = QApplication::cursorFlashTime();
    EXPECT_GT(blink, 0);
    tk::qt::RestTextCursor();
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(QApplication::cursorFlashTime(), blink);
}

TEST_F(PanelKeysTest, ShortcutKeysOperateTheirControlAndNeverReachThePanel) {
    const int button = ctrl(panel, "BUTTON");
    tk::SetCtrlAttribute(panel, button, tk::Attr::ShortcutKey,
                         static_cast<long long>(tk::FunctionKey(2)));
    // Brings the new shortcut from the model to the Qt side before the key is pressed.
    tk::qt::Flush();
    // With no focus F2 would otherwise go to the panel, so a commit from the button can come from
    // the shortcut alone.
    clearFocus();
    press(Qt::Key_F2);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls.front().control, button);
    EXPECT_EQ(rec.calls.front().event, tk::EVENT_COMMIT);
    // Another key still reaches the panel.
    rec.calls.clear();
    press(Qt::Key_F3);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls.front().control, 0);
    EXPECT_EQ(rec.calls.front().data1, tk::FunctionKey(3));
}

}  // namespace
