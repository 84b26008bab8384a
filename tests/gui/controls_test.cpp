// Controls: the widget each kind gets, model changes from worker threads,
// and the operator's input turned into model changes and callbacks.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>
#include <QtCharts/QChartView>
#include <cstdio>
#include <cstdlib>

#include "gui_fixture.h"
#include "panels/qt/number_box.h"

namespace guitest {
namespace {

using tk::Attr;

// The C library's number text follows the process locale. With a decimal comma in force, 2.5 would
// print as 2,50, and strtod would stop at the point of "2.5" and return 2, so both directions are
// checked. The test needs no panel and therefore does without the fixture.
TEST(Locale, NumberTextKeepsThePointOnADesktopWithADecimalComma) {
    if (!DecimalCommaDesktop()) GTEST_SKIP() << "no de_DE locale";
    // Commands, replies and data files all go through the C library's number text.
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 2.5);
    EXPECT_STREQ(text, "2.50");
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
}

// GoogleTest makes a new fixture object for each test and runs SetUp on it, so the stored panel is
// shown again and the values set by one test are not the starting point of the next.
class ControlsTest : public GuiTest {
  protected:
    void SetUp() override { panel = show("GUITEST.UIR"); }
    int panel = 0;
};

// The control is looked up by its name on the panel. The class is matched with inherits, so a base
// class name accepts every widget derived from it.
struct KindCase {
    const char* control;
    const char* widgetClass;
};

TEST_F(ControlsTest, EveryKindGetsItsWidget) {
    const KindCase cases[] = {
        {"MSG", "QLabel"},
        {"STR", "QLineEdit"},
        {"TBOX", "QPlainTextEdit"},
        {"NUM", "QSpinBox"},
        {"REAL", "QDoubleSpinBox"},
        {"SLIDE", "QSlider"},
        {"RING", "QComboBox"},
        {"LIST", "QListWidget"},
        {"CHECK", "QCheckBox"},
        {"TOGGLE", "QPushButton"},
        {"SWITCH", "QAbstractButton"},
        {"LED", "QWidget"},
        {"BUTTON", "QPushButton"},
        {"DECO", "QFrame"},
        {"GRAPH", "QChartView"},
        {"AX", "QFrame"},
        {"RADIO", "QWidget"},
        {"SPLIT", "QFrame"},
        {"PIC", "QLabel"},
    };
    for (const auto& c : cases) {
        // A null widget has to end the test here, since the lines below dereference it.
        QWidget* w = widget(panel, c.control);
        ASSERT_NE(w, nullptr) << c.control;
        // Matching by inheritance lets the front end use its own subclasses. For LED and RADIO the
        // class is plain QWidget, which any widget satisfies, so for them this row really checks
        // existence and visibility.
        EXPECT_TRUE(w->inherits(c.widgetClass))
            << c.control << " is " << w->metaObject()->className();
        EXPECT_TRUE(w->isVisible()) << c.control;
    }
    EXPECT_EQ(as<QLabel>(panel, "MSG")->text(), QStringLiteral("Hello"));
    EXPECT_EQ(as<QLineEdit>(panel, "STR")->text(), QStringLiteral("abc"));
    EXPECT_EQ(as<QSpinBox>(panel, "NUM")->maximum(), 1000);
    EXPECT_EQ(as<QDoubleSpinBox>(panel, "REAL")->decimals(), 3);
    EXPECT_DOUBLE_EQ(as<QDoubleSpinBox>(panel, "REAL")->value(), 1.5);
    EXPECT_EQ(as<QComboBox>(panel, "RING")->count(), 3);
    EXPECT_EQ(as<QComboBox>(panel, "RING")->currentText(), QStringLiteral("One"));
    EXPECT_EQ(as<QListWidget>(panel, "LIST")->currentRow(), 0);
    // The ampersand stays in the text: Qt reads it as the mark of the mnemonic letter and does not
    // draw it.
    EXPECT_EQ(as<QPushButton>(panel, "BUTTON")->text(), QStringLiteral("&Go"));
    EXPECT_EQ(as<QPushButton>(panel, "TOGGLE")->text(), QStringLiteral("Off"));
    const auto radios = widget(panel, "RADIO")->findChildren<QRadioButton*>();
    // The count is asserted before the indexing below. The second button starts checked, which is
    // why other tests choose index 0 when they want a real change.
    ASSERT_EQ(radios.size(), 2);
    EXPECT_TRUE(radios[1]->isChecked());
    EXPECT_EQ(radios[0]->text(), QStringLiteral("Left"));
    // Captions carry the labels of controls that do not show them themselves.
    auto* caption = qobject_cast<QLabel*>(tk::qt::ControlCaption(panel, ctrl(panel, "NUM")));
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), QStringLiteral("Numeric"));
    // The caption sits above its control: its last pixel row may not lie below the control's first
    // one.
    EXPECT_LE(caption->geometry().bottom(), widget(panel, "NUM")->geometry().top());
}

TEST_F(ControlsTest, WorkerThreadChangesShowAfterTheFlush) {
    const int num = ctrl(panel, "NUM"), msg = ctrl(panel, "MSG"), str = ctrl(panel, "STR");
    const int check = ctrl(panel, "CHECK"), ring = ctrl(panel, "RING"), led = ctrl(panel, "LED");
    // The worker touches nothing but the model. The widgets belong to the GUI thread, so the
    // changes wait there until that thread applies them.
    onWorker([&] {
        tk::SetCtrlVal(panel, num, 42);
        tk::SetCtrlAttribute(panel, num, Attr::LabelText, std::string("Answer"));
        tk::SetCtrlVal(panel, msg, "Connected");
        // Colours are written as red, green, blue from the high byte down: 0xFF0000 is read back
        // below as QColor(0xFF, 0, 0), and 0x00FF00 as pure green.
        tk::SetCtrlAttribute(panel, msg, Attr::TextColor, 0xFF0000LL);
        tk::SetCtrlAttribute(panel, msg, Attr::BackColor, 0x00FF00LL);
        tk::SetCtrlVal(panel, str, "typed by a thread");
        tk::SetCtrlAttribute(panel, str, Attr::Dimmed, 1LL);
        tk::SetCtrlVal(panel, check, 1);
        tk::SetCtrlAttribute(panel, check, Attr::Visible, 0LL);
        tk::SetCtrlIndex(panel, ring, 2);
        tk::SetCtrlVal(panel, led, 0);
        tk::SetCtrlAttribute(panel, led, Attr::OffColor, 0x0000FFLL);
        tk::SetCtrlAttribute(panel, num, Attr::TextPointSize, 14LL);
        tk::SetCtrlAttribute(panel, num, Attr::Left, 220LL);
    });
    // Nothing is applied before the GUI thread flushes.
    ASSERT_TRUE(WaitFor([&] { return as<QSpinBox>(panel, "NUM")->value() == 42; }));
    auto* caption = qobject_cast<QLabel*>(tk::qt::ControlCaption(panel, num));
    EXPECT_EQ(caption->text(), QStringLiteral("Answer"));
    EXPECT_EQ(as<QSpinBox>(panel, "NUM")->font().pointSize(), 14);
    EXPECT_EQ(widget(panel, "NUM")->x(), 220);
    // Left was set on the control alone, so the caption has to follow when its control moves.
    EXPECT_EQ(caption->x(), 220);
    auto* label = as<QLabel>(panel, "MSG");
    EXPECT_EQ(label->text(), QStringLiteral("Connected"));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0, 0xFF, 0));
    // A label paints its Window colour only with this flag on, so the palette entry by itself
    // would not show the new background.
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_EQ(as<QLineEdit>(panel, "STR")->text(), QStringLiteral("typed by a thread"));
    EXPECT_FALSE(widget(panel, "STR")->isEnabled());
    // Hiding the box does not hold back its value: the state set just before is still carried over
    // to the hidden widget.
    EXPECT_TRUE(as<QCheckBox>(panel, "CHECK")->isChecked());
    EXPECT_FALSE(widget(panel, "CHECK")->isVisible());
    EXPECT_EQ(as<QComboBox>(panel, "RING")->currentIndex(), 2);

    // -1 means no colour of one's own: the default comes back.
    onWorker([&] { tk::SetCtrlAttribute(panel, msg, Attr::BackColor, -1LL); });
    ASSERT_TRUE(WaitFor([&] { return !as<QLabel>(panel, "MSG")->autoFillBackground(); }));
}

// Qt's setters emit the same change signals as the operator's input does. If the front end passed
// those on while applying model values, a worker's update would return as a commit and could start
// an action nobody asked for.
TEST_F(ControlsTest, ModelUpdatesNeverComeBackAsOperatorInput) {
    Recorder rec;
    for (const char* name : {"STR", "NUM", "REAL", "SLIDE", "RING", "LIST", "CHECK", "TOGGLE",
                             "SWITCH", "RADIO", "TBOX"})
        rec.watch(panel, ctrl(panel, name));
    onWorker([&] {
        tk::SetCtrlVal(panel, ctrl(panel, "STR"), "x");
        tk::SetCtrlVal(panel, ctrl(panel, "NUM"), 7);
        tk::SetCtrlVal(panel, ctrl(panel, "REAL"), 2.25);
        tk::SetCtrlVal(panel, ctrl(panel, "SLIDE"), 33.0);
        tk::SetCtrlIndex(panel, ctrl(panel, "RING"), 1);
        tk::SetCtrlIndex(panel, ctrl(panel, "LIST"), 1);
        tk::SetCtrlVal(panel, ctrl(panel, "CHECK"), 1);
        tk::SetCtrlVal(panel, ctrl(panel, "TOGGLE"), 1);
        tk::SetCtrlVal(panel, ctrl(panel, "SWITCH"), 1);
        tk::SetCtrlIndex(panel, ctrl(panel, "RADIO"), 0);
        tk::SetCtrlVal(panel, ctrl(panel, "TBOX"), "line\n");
    });
    ASSERT_TRUE(WaitFor([&] { return as<QSpinBox>(panel, "NUM")->value() == 7; }));
    // This gives callbacks that are still queued a chance to run. Without it the recorder could
    // look empty merely because they had not been delivered yet.
    tk::ProcessSystemEvents();
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(rec.calls.empty())
        << rec.calls.size() << " callbacks, first on control " << rec.calls.front().control;
    // The slider counts in whole steps of 0.1, so the model's 33.0 becomes position 330.
    EXPECT_EQ(as<QSlider>(panel, "SLIDE")->value(), 330);
    EXPECT_TRUE(as<QPushButton>(panel, "TOGGLE")->isChecked());
    EXPECT_EQ(as<QPushButton>(panel, "TOGGLE")->text(), QStringLiteral("On"));
}

// QTest delivers the click synchronously, so the commit must have arrived when mouseClick returns
// and no waiting is needed. The count is asserted first because the call record is dereferenced
// after it.
TEST_F(ControlsTest, ButtonClickFiresCommitOnTheGuiThread) {
    Recorder rec;
    const int button = ctrl(panel, "BUTTON");
    rec.watch(panel, button);
    QTest::mouseClick(widget(panel, "BUTTON"), Qt::LeftButton);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    const auto* call = rec.last(tk::EVENT_COMMIT);
    EXPECT_EQ(call->panel, panel);
    EXPECT_EQ(call->control, button);
    EXPECT_EQ(call->thread, GuiThread());
}

TEST_F(ControlsTest, RingSelectionCommitsWithTheNewIndexInTheModel) {
    Recorder rec;
    const int ring = ctrl(panel, "RING");
    rec.watch(panel, ring);
    auto* combo = as<QComboBox>(panel, "RING");
    combo->setFocus();
    // The ring starts at index 0, so one Down key moves it to index 1.
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    // The index is checked twice, as noted with the callback and as read from the model
    // afterwards, so that a callback reading the control finds the new choice.
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->index, 1);
    EXPECT_EQ(tk::GetCtrlIndex(panel, ring), 1);
}

TEST_F(ControlsTest, OnOffControlsCommitTheirNewState) {
    for (const char* name : {"CHECK", "TOGGLE", "SWITCH"}) {
        // A recorder made inside the loop starts at zero calls, so the expected count is 1 for
        // each of the three controls. They start off, and one click turns them on.
        Recorder rec;
        const int id = ctrl(panel, name);
        rec.watch(panel, id);
        QWidget* w = widget(panel, name);
        // On the indicator: a check box takes clicks on its box and text only.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 1) << name;
        EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "1") << name;
        long long v = 0;
        tk::GetCtrlVal(panel, id, v);
        EXPECT_EQ(v, 1) << name;
    }
    // The colour is waited for, unlike the commit, because it need not be applied within the click
    // itself.
    ASSERT_TRUE(WaitFor([&] {
        return as<QPushButton>(panel, "TOGGLE")->palette().color(QPalette::Button) ==
               QColor(0x64, 0xFF, 0x00);
    }));
}

TEST_F(ControlsTest, RadioAndListChoicesCommitTheirIndex) {
    Recorder rec;
    const int radio = ctrl(panel, "RADIO"), list = ctrl(panel, "LIST");
    rec.watch(panel, radio);
    rec.watch(panel, list);
    QRadioButton* left = widget(panel, "RADIO")->findChildren<QRadioButton*>()[0];
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(8, left->height() / 2));
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->index, 0);
    auto* lw = as<QListWidget>(panel, "LIST");
    // An item view takes mouse input on its viewport, and visualItemRect is in viewport
    // coordinates, so the click goes there and not to the list widget itself.
    QTest::mouseClick(lw->viewport(), Qt::LeftButton, {}, lw->visualItemRect(lw->item(1)).center());
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 2);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->control, list);
    // The list's value is that of the chosen item, here "B", not its row number.
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "B");
}

// One recorder serves both controls, so the expected counts add up through the test: 1 after the
// string, then 2, 3 and 4 for the numeric box.
TEST_F(ControlsTest, TypedEntriesCommitOnReturn) {
    Recorder rec;
    rec.watch(panel, ctrl(panel, "STR"));
    rec.watch(panel, ctrl(panel, "NUM"));
    auto* edit = as<QLineEdit>(panel, "STR");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "L:1");
    EXPECT_EQ(rec.count(tk::EVENT_COMMIT), 0);  // typing alone commits nothing
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "L:1");

    auto* spin = as<QSpinBox>(panel, "NUM");
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "123");
    // A spin box by default reports a changed value at every digit. Those reports must not become
    // commits, or typing 123 would also commit 1 and 12 on the way.
    EXPECT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    QTest::keyClick(spin, Qt::Key_Return);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 2);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "123");
    // Enter on an unchanged value still commits: a commit may start an action.
    QTest::keyClick(spin, Qt::Key_Return);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 3);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "123");
    // A step with the arrow key is a commit of its own.
    QTest::keyClick(spin, Qt::Key_Up);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 4);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "124");
}

TEST_F(ControlsTest, SlideCommitsKeyboardStepsWithItsScaledValue) {
    Recorder rec;
    rec.watch(panel, ctrl(panel, "SLIDE"));
    auto* slider = as<QSlider>(panel, "SLIDE");
    slider->setFocus();
    // One step is 0.1 in the model's scale, so the slide goes from 10.0 to 10.1 and not by one
    // whole unit.
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "10.1");
}

// Steps by key and wheel follow the rules of typed numbers: from the typed
// text when it is a good number, only to values inside the range (a step past
// an end is refused, not cut short), and nothing is committed when refused.
struct StepCase {
    const char* control;
    // Set through the model before the step. When the step is refused, the model must still hold
    // it afterwards.
    double start;
    const char* typed;  // left in the box without Return; nullptr: none
    Qt::Key key;        // Qt::Key_unknown: a wheel notch (up) instead
    // True expects exactly one commit and no refusal mark; false expects no commit and a mark on
    // the widget.
    bool taken;
    double value;  // after the step
};

TEST_F(ControlsTest, StepsByKeyAndWheelStayInsideTheRangeAndReadTheTypedText) {
    // The results follow from the step sizes. PageUp on NUM at 995 would give 1005, beyond 1000,
    // so 995 stays. With "7" typed over 5, Up counts from 7 and gives 8. "1,25" is read as 1.25
    // and steps to 2.25, while "1,2.5" has two separators and is no number. A wheel notch on the
    // slide at 99.9 would reach 100.2, beyond 100.
    const StepCase cases[] = {
        {"NUM", 999, nullptr, Qt::Key_Up, true, 1000},
        {"NUM", 995, nullptr, Qt::Key_PageUp, false, 995},  // ten steps: past 1000
        {"NUM", 5, nullptr, Qt::Key_PageDown, false, 5},
        {"NUM", 5, "7", Qt::Key_Up, true, 8},
        {"NUM", 5, "4,5", Qt::Key_Up, false, 5},  // a whole-number box
        {"NUM", 5, "abc", Qt::Key_Down, false, 5},
        {"NUM", 10, nullptr, Qt::Key_unknown, true, 11},
        {"REAL", 1.5, "1,25", Qt::Key_Up, true, 2.25},
        {"REAL", 1.5, "1,2.5", Qt::Key_Up, false, 1.5},
        {"SLIDE", 95, nullptr, Qt::Key_Right, true, 95.1},
        {"SLIDE", 95, nullptr, Qt::Key_PageUp, false, 95},  // 10.0 a page: past 100
        {"SLIDE", 0, nullptr, Qt::Key_Left, false, 0},
        {"SLIDE", 50, nullptr, Qt::Key_unknown, true, 50.3},  // three steps a notch
        {"SLIDE", 99.9, nullptr, Qt::Key_unknown, false, 99.9},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " from " + std::to_string(c.start) + " " +
                     (c.typed ? c.typed : ""));
        const int id = ctrl(panel, c.control);
        tk::SetCtrlVal(panel, id, c.start);
        // The widget has to show the start value before the step, or the step would begin at what
        // the previous row left. The recorder is attached after this, so the preparation is not
        // recorded.
        tk::qt::Flush();
        Recorder rec;
        rec.watch(panel, id);
        QWidget* w = widget(panel, c.control);
        // A slide says a refusal at its value box.
        QWidget* marked = w;
        if (std::string(c.control) == "SLIDE")
            marked = w->parentWidget()->findChild<QLineEdit*>(QStringLiteral("SLIDE_value"));
        ASSERT_NE(marked, nullptr);
        w->setFocus();
        if (c.typed) {
            // Ctrl+A selects the present text, so the typed text replaces it and is not inserted
            // into it.
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w, c.typed);
        }
        if (c.key == Qt::Key_unknown) {
            const QPointF at(w->width() / 2.0, w->height() / 2.0);
            // Qt gives wheel angles in eighths of a degree, and 120 is one notch of a usual mouse
            // wheel. The event is sent straight to the widget, so it takes effect before the
            // checks without a real pointer over it.
            QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &wheel);
        } else {
            QTest::keyClick(w, c.key);
        }
        double value = -1;
        tk::GetCtrlVal(panel, id, value);
        EXPECT_NEAR(value, c.value, 1e-4);  // the slide holds a float
        EXPECT_EQ(rec.count(tk::EVENT_COMMIT), c.taken ? 1 : 0);
        const QString refusal = marked->property(tk::qtfe::kRefusedProperty).toString();
        EXPECT_EQ(refusal.isEmpty(), c.taken) << refusal.toStdString();
        // The recorder ends with this pass while the control is used again by later rows, so the
        // callback must be removed first. The refusal mark is cleared for the same reason: a
        // leftover one would make the next accepted step look refused.
        tk::InstallCtrlCallback(panel, id, nullptr, nullptr);
        tk::qtfe::ClearRefusal(marked);
    }
}

// A value arriving while the operator types does not overwrite the typing; a
// refused entry then brings back that value, not the one before it.
TEST_F(ControlsTest, TypedTextOutlivesAModelUpdateAndARefusalShowsTheLatestValue) {
    auto* spin = as<QSpinBox>(panel, "NUM");
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    // The validator of a plain QSpinBox would not let the x in. This box has to accept it as typed
    // and judge the entry when Return is pressed.
    QTest::keyClicks(spin, "12x");
    onWorker([&] { tk::SetCtrlVal(panel, ctrl(panel, "NUM"), 42); });
    // The flush comes while the entry is still open, which is the moment when 42 could wrongly
    // replace the typed text.
    tk::qt::Flush();
    EXPECT_EQ(spin->text(), QStringLiteral("12x"));
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(spin->text(), QStringLiteral("42"));
    EXPECT_FALSE(spin->property(tk::qtfe::kRefusedProperty).toString().isEmpty());
}

// The expected value is the key code with the modifier bits combined into it, so Shift+Return is
// VKEY_ENTER | KEY_SHIFT.
struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int expected;
};

TEST_F(ControlsTest, KeyPressesReachTheCallbackWithTheirKeyData) {
    const KeyCase cases[] = {
        {Qt::Key_F10, Qt::NoModifier, tk::VKEY_F10},
        {Qt::Key_F11, Qt::NoModifier, tk::VKEY_F11},
        {Qt::Key_Return, Qt::NoModifier, tk::VKEY_ENTER},
        {Qt::Key_Return, Qt::ShiftModifier, tk::VKEY_ENTER | tk::KEY_SHIFT},
        {Qt::Key_B, Qt::ControlModifier, tk::CtrlKey('B')},
    };
    const int ring = ctrl(panel, "RING");
    auto* combo = as<QComboBox>(panel, "RING");
    for (const auto& c : cases) {
        Recorder rec;
        rec.watch(panel, ring);
        combo->setFocus();
        QTest::keyClick(combo, c.key, c.mods);
        // At least one, because the same key may also lead to further events. The key press has to
        // be the first of them, and the assertion guards the front() calls below.
        ASSERT_GE(rec.count(tk::EVENT_KEYPRESS), 1) << c.expected;
        EXPECT_EQ(rec.calls.front().event, tk::EVENT_KEYPRESS);
        EXPECT_EQ(rec.calls.front().data1, c.expected);
        EXPECT_EQ(rec.calls.front().thread, GuiThread());
    }
}

TEST_F(ControlsTest, TextBoxAppendsKeepTheTextAndFollowTheModelsFirstLine) {
    const int box = ctrl(panel, "TBOX");
    auto* edit = as<QPlainTextEdit>(panel, "TBOX");
    std::string expected;
    onWorker([&] {
        for (int i = 0; i < 40; ++i) {
            // Lines go in with a carriage return and a line feed, and the view shows a plain line
            // feed. Setting the value of a text box adds to its text, so forty calls leave forty
            // lines.
            const std::string line = "reply " + std::to_string(i) + "\r\n";
            tk::SetCtrlVal(panel, box, line);
            expected += "reply " + std::to_string(i) + "\n";
        }
    });
    ASSERT_TRUE(WaitFor([&] { return edit->toPlainText().toStdString() == expected; }));
    // Appending follows the end, as the model says.
    QScrollBar* bar = edit->verticalScrollBar();
    // QPlainTextEdit scrolls by lines, not pixels, so the bar's value can be compared directly
    // with the model's first visible line.
    EXPECT_EQ(bar->value(), bar->maximum());

    // A program that keeps the view sets the first line back after appending.
    onWorker([&] { tk::SetCtrlAttribute(panel, box, Attr::FirstVisibleLine, 5LL); });
    ASSERT_TRUE(WaitFor([&] { return bar->value() == 5; }));
    // The append alone would move the view to the end. Setting the line back in the same batch
    // must win, because it comes later.
    onWorker([&] {
        tk::SetCtrlVal(panel, box, "more\r\n");
        tk::SetCtrlAttribute(panel, box, Attr::FirstVisibleLine, 5LL);
    });
    ASSERT_TRUE(WaitFor([&] { return edit->toPlainText().endsWith(QStringLiteral("more\n")); }));
    EXPECT_TRUE(edit->toPlainText().startsWith(QStringLiteral("reply 0\nreply 1\n")));
    EXPECT_EQ(bar->value(), 5);

    // The operator's scrolling reaches the model without a callback.
    Recorder rec;
    rec.watch(panel, box);
    bar->setValue(12);
    // The model is read at once, without a wait: the scroll bar's change is passed on within
    // setValue.
    EXPECT_EQ(tk::GetCtrlAttrInt(panel, box, Attr::FirstVisibleLine), 12);
    EXPECT_TRUE(rec.calls.empty());

    // Resetting replaces the text.
    onWorker([&] { tk::ResetTextBox(panel, box, "fresh"); });
    ASSERT_TRUE(WaitFor([&] { return edit->toPlainText() == QStringLiteral("fresh"); }));
}

// A traffic display fed for hours: the view holds the model's last lines, the
// same ones, so the model's line numbers stay the view's.
TEST_F(ControlsTest, TextBoxViewHoldsTheModelsLastLines) {
    const int box = ctrl(panel, "TBOX");
    auto* edit = as<QPlainTextEdit>(panel, "TBOX");
    const int lines = tk::kTextBoxLineLimit + 300;
    onWorker([&] {
        for (int i = 0; i < lines; ++i) tk::SetCtrlVal(panel, box, "\nline " + std::to_string(i));
    });
    std::string model;
    tk::GetCtrlVal(panel, box, model);
    ASSERT_TRUE(WaitFor([&] { return edit->toPlainText().toStdString() == model; }));
    EXPECT_EQ(edit->blockCount(), tk::kTextBoxLineLimit);
    EXPECT_EQ(edit->document()->firstBlock().text().toStdString(), "line 300");
}

TEST_F(ControlsTest, ShortcutKeyOperatesItsControlLikeAClick) {
    Recorder rec;
    const int toggle = ctrl(panel, "TOGGLE"), button = ctrl(panel, "BUTTON");
    rec.watch(panel, toggle);
    rec.watch(panel, button);
    onWorker([&] {
        tk::SetCtrlAttribute(panel, toggle, Attr::ShortcutKey,
                             static_cast<long long>(tk::FunctionKey(2)));
        tk::SetCtrlAttribute(panel, button, Attr::ShortcutKey,
                             static_cast<long long>(tk::CtrlKey('G')));
    });
    // The shortcuts must have reached the widgets before the keys are pressed.
    tk::qt::Flush();
    QWidget* window = tk::qt::PanelWidget(panel);
    window->activateWindow();
    // Qt runs window shortcuts only in the active window, and activation depends on the window
    // system, so it is waited for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The key goes to a label that has no part in the action, which shows that the shortcut works
    // from elsewhere in the window and not just on its own control.
    QTest::keyClick(widget(panel, "MSG"), Qt::Key_F2);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->control, toggle);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->value, "1");
    QTest::keyClick(widget(panel, "MSG"), Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(rec.count(tk::EVENT_COMMIT), 2);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->control, button);
}

}  // namespace
}  // namespace guitest
