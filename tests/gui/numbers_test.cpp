// A number typed on any desktop means the same value. The suite runs once per
// desktop locale (a decimal comma and a decimal point, see CMakeLists.txt) on
// the window system when there is one, types and pastes into the real widgets
// of product panels, and reads what the simulated device received.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/qt/number_box.h"
#include "panels/qt/qt_front_end.h"
#include "panels/toolkit.h"
#include "tests/support/program_folder.h"
#include "tests/support/engine_stack.h"
#include "tests/support/simulator.h"
#include "tests/support/qt_display_environment.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The desktop this run stands for, as its environment names it.
std::string DesktopLocale() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "C";
}

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qnl_test::QtDisplayEnvironment("gui_numbers_tests"));

bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
    return QTest::qWaitFor(
        [&] {
            tk::qt::Flush();
            return done();
        },
        ms);
}

QString Refusal(const QWidget* w) {
    return w->property(tk::qtfe::kRefusedProperty).toString();
}

// Replaces what the widget holds by keys, as an operator does, and commits it.
void Type(QWidget* w, const QString& text) {
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
    QTest::keyClick(w, Qt::Key_Return);
}

void Paste(QWidget* w, const QString& text) {
    QApplication::clipboard()->setText(text);
    // A clipboard that another client holds would paste its text, not this one.
    ASSERT_EQ(QApplication::clipboard()->text(), text);
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Return);
}

TEST(Desktop, RunsWithTheDecimalMarkItsLocaleWrites) {
    // Without this the suite could pass on a desktop that never had a comma.
    const bool comma = DesktopLocale().rfind("de_DE", 0) == 0;
    EXPECT_EQ(QLocale::system().decimalPoint(), comma ? QStringLiteral(",") : QStringLiteral("."))
        << DesktopLocale();
    if (std::getenv("DISPLAY")) EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

// A product panel shown in the Qt front end, bound by the engine, talking to
// qnl-devsim on a pseudo-terminal.
class ProductPanel : public ::testing::Test {
  protected:
    void Start(const std::string& profile, const std::string& definition,
               const std::vector<std::string>& extra = {}) {
        folder_.emplace(testsupport::TestFolderName("qnl_numbers_"),
                        testsupport::ProgramFolder::Definitions::None);
        sim_.emplace(folder_->path(), "SIM", profile, extra);
        ASSERT_TRUE(sim_->running());
        folder_->WriteConfig("[PORTS]\nCOM9=" + sim_->link() + "\n");
        testsupport::InitEngineStack(ring_, port_, context_, ledRows_);
        ASSERT_EQ(serial::OpenPort(port_, 9), 1);
        Show(definition);
        engine::BindPanel(context_.mainBinding, panel_);
        // Identified, and the follow-up's rebinding done.
        ASSERT_TRUE(WaitFor([&] {
            return sim_->Got("V:1") && context_.currentBinding.load() == nullptr;
        }));
    }

    void Show(const std::string& definition) {
        panel_ = tk::LoadPanel(0, definition, 1);
        ASSERT_GT(panel_, 0);
        tk::DisplayPanel(panel_);
        tk::qt::Flush();
        QWidget* window = tk::qt::PanelWidget(panel_);
        window->activateWindow();
        QTest::qWaitForWindowExposed(window);
    }

    void TearDown() override {
        if (sim_) {
            engine::StopExchange(context_);
            tk::WaitForPool();
            serial::ClosePort(port_);
        }
        if (panel_ > 0) tk::DiscardPanel(panel_);
        tk::qt::Flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sim_.reset();
        folder_.reset();
    }

    QWidget* Widget(const std::string& name) {
        return tk::qt::ControlWidget(panel_, tk::GetCtrlByName(panel_, name));
    }
    QLineEdit* ValueBox(const std::string& slide) {
        return tk::qt::PanelWidget(panel_)->findChild<QLineEdit*>(
            QString::fromStdString(slide + "_value"));
    }

    // The device's received lines from `from` on, without the data polls.
    Lines ReceivedSince(std::size_t from) {
        const Lines all = sim_->Received();
        Lines out;
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i] != "D") out.push_back(all[i]);
        return out;
    }

    struct TypedCase {
        const char* typed;
        bool taken;
        const char* line;  // what the device then receives
        const char* shown;
    };

    // Types every case into `w` and commits it with Return. A refused entry is
    // said at the box and sends nothing; `send` then makes the panel send what
    // it holds, the last good value. A panel whose commit alone does not send
    // gets `send` after every case.
    void TypeCases(QWidget* w, std::initializer_list<TypedCase> cases,
                   const std::function<QString()>& shown, const std::function<void()>& send,
                   bool commitSends) {
        for (const TypedCase& c : cases) {
            SCOPED_TRACE(c.typed);
            std::size_t before = sim_->Received().size();
            Type(w, QString::fromLatin1(c.typed));
            EXPECT_EQ(shown(), QString::fromLatin1(c.shown));
            if (c.taken) {
                EXPECT_TRUE(Refusal(w).isEmpty()) << Refusal(w).toStdString();
            } else {
                EXPECT_FALSE(Refusal(w).isEmpty());
                EXPECT_EQ(w->toolTip(), Refusal(w));
                QTest::qWait(300);
                EXPECT_EQ(ReceivedSince(before), Lines{});
            }
            if (!c.taken || !commitSends) {
                before = sim_->Received().size();
                send();
            }
            ASSERT_TRUE(WaitFor([&] { return !ReceivedSince(before).empty(); }));
            EXPECT_EQ(ReceivedSince(before).front(), c.line);
        }
    }

    void Click(const std::string& name) {
        auto* button = qobject_cast<QAbstractButton*>(Widget(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); })) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::optional<testsupport::ProgramFolder> folder_;
    std::optional<testsupport::Simulator> sim_;
    int panel_ = 0;
    serial::ReceiveRing ring_;
    serial::Port port_;
    engine::Context context_;
    engine::DynamicControls ledRows_;
};

// The pulse duration goes out with Start, in tenths of a microsecond (the
// panel's hidden factor 10): 4.5 us is "O:45", never "O:450" or "O:40".
TEST_F(ProductPanel, PulseDurationTypedWithEitherMarkReachesTheDeviceAsTheSameValue) {
    Start("vantor", "VANTOR.uir");
    auto* box = qobject_cast<QDoubleSpinBox*>(Widget("O_F_IN0_0"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("4.0"));
    const auto startThenStop = [&] {
        Click("4_O");
        ASSERT_TRUE(WaitFor([&] { return sim_->Sent().back() == "B0,1"; }));
        const std::size_t before = sim_->Received().size();
        Click("9_STOPCOMAND");
        ASSERT_TRUE(WaitFor([&] { return ReceivedSince(before) == Lines{"O:0"}; }));
    };
    TypeCases(
        box,
        {{"4.5", true, "O:45,996,-1,0,0,0,0", "4.5"},
         {"3", true, "O:30,996,-1,0,0,0,0", "3.0"},
         {"4,5", true, "O:45,996,-1,0,0,0,0", "4.5"},
         {"1,234.5", false, "O:45,996,-1,0,0,0,0", "4.5"},
         {"abc", false, "O:45,996,-1,0,0,0,0", "4.5"}},
        [&] { return box->text(); }, startThenStop, false);
    EXPECT_EQ(box->value(), 4.5);
    // One format on the whole panel.
    EXPECT_EQ(qobject_cast<QAbstractSpinBox*>(Widget("O_F_IN0_5"))->text(), QStringLiteral("0.0"));
    EXPECT_EQ(qobject_cast<QAbstractSpinBox*>(Widget("O_D_IN0_1"))->text(), QStringLiteral("996"));
    const fs::path shots = fs::path(QNL_BUILD_DIR) / "screenshots";
    fs::create_directories(shots);
    tk::qt::PanelWidget(panel_)->grab().save(
        QString::fromStdString((shots / ("numbers_VANTOR_" + DesktopLocale() + ".png")).string()));
}

// A power slide's value box: percent, sent in steps of 0..4095 as soon as it
// is committed (4.5 % is 184.275 steps).
TEST_F(ProductPanel, SlideValueBoxTypedWithEitherMarkReachesTheDeviceAsTheSameValue) {
    Start("dinamic", "DINAMIC_LEDS.uir", {"--leds", "2"});
    ASSERT_TRUE(WaitFor([&] { return ValueBox("P_F_INW_0") != nullptr; }));
    Click("1_P_F_INW_0");
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("P:0,0"); }));
    QLineEdit* value = ValueBox("P_F_INW_0");
    EXPECT_EQ(value->text(), QStringLiteral("0.0"));
    TypeCases(
        value,
        {{"4.5", true, "P:184,0", "4.5"},
         {"3", true, "P:123,0", "3.0"},
         {"4,5", true, "P:184,0", "4.5"},
         {"1,234.5", false, "P:184,0", "4.5"},
         {"abc", false, "P:184,0", "4.5"}},
        [&] { return value->text(); },
        // Return commits again; the device gets the value kept.
        [&] { QTest::keyClick(value, Qt::Key_Return); }, true);
    EXPECT_EQ(qobject_cast<QSlider*>(Widget("P_F_INW_0"))->value(), 45);
    float model = 0;
    tk::GetCtrlVal(panel_, tk::GetCtrlByName(panel_, "P_F_INW_0"), model);
    EXPECT_EQ(model, 4.5f);
    // One format on the whole panel.
    EXPECT_EQ(qobject_cast<QAbstractSpinBox*>(Widget("H_D_AL1"))->text(), QStringLiteral("1000"));
}

// What a paste may bring, into a spin box and a slide's value box of product
// panels: taken as one number of the field, or refused with nothing committed.
class Pasting : public ProductPanel {
  protected:
    struct Commit {
        int count = 0;
        double value = 0;
    };
    static int Record(int panel, int control, int event, void* data, int, int) {
        if (event != tk::EVENT_COMMIT) return 0;
        auto* c = static_cast<Commit*>(data);
        ++c->count;
        tk::GetCtrlVal(panel, control, c->value);
        return 0;
    }
};

TEST_F(Pasting, EveryInputIsOneNumberOfTheFieldOrRefused) {
    struct PasteCase {
        QString text;
        bool taken;
        double value;
    };
    const std::vector<PasteCase> cases = {
        {"4.5", true, 4.5},
        {"4,5", true, 4.5},
        {" 4.5 ", true, 4.5},
        {"4.5e1", false, 0},
        {"1,234.5", false, 0},
        {"-0", true, 0.0},
        {"nan", false, 0},
        {QString(QChar(0x221E)), false, 0},  // the infinity sign
        {QString(300, QLatin1Char('4')), false, 0},
    };
    for (const char* definition : {"VANTOR.uir", "PELAR.uir"}) {
        Show(definition);
        const bool slide = std::string(definition) == "PELAR.uir";
        const std::string name = slide ? "I_D_INR_0" : "O_F_IN0_0";
        const int control = tk::GetCtrlByName(panel_, name);
        QWidget* w = slide ? static_cast<QWidget*>(ValueBox(name)) : Widget(name);
        ASSERT_NE(w, nullptr);
        auto text = [&] {
            return slide ? static_cast<QLineEdit*>(w)->text()
                         : static_cast<QAbstractSpinBox*>(w)->text();
        };
        Commit commit;
        tk::InstallCtrlCallback(panel_, control, Record, &commit);
        for (const PasteCase& c : cases) {
            SCOPED_TRACE(definition + (": \"" + c.text.left(20).toStdString() + "\""));
            tk::SetCtrlVal(panel_, control, 7.0);
            tk::qt::Flush();
            ASSERT_EQ(text(), QStringLiteral("7.0"));
            const int before = commit.count;
            Paste(w, c.text);
            if (c.taken) {
                ASSERT_EQ(commit.count, before + 1);
                EXPECT_EQ(commit.value, c.value);
                EXPECT_TRUE(Refusal(w).isEmpty());
                EXPECT_EQ(text(), QString::fromStdString(core::NumberFieldText(c.value, 1)));
            } else {
                EXPECT_EQ(commit.count, before);
                EXPECT_FALSE(Refusal(w).isEmpty());
                EXPECT_EQ(text(), QStringLiteral("7.0"));
                double model = 0;
                tk::GetCtrlVal(panel_, control, model);
                EXPECT_EQ(model, 7.0);
            }
        }
        tk::DiscardPanel(panel_);
        panel_ = 0;
    }
}

}  // namespace
