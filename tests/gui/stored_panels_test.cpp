// Every panel of every stored definition opens with the Qt front end, shows a
// widget for each control, and is written out as a screenshot for review.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <filesystem>

#include "gui_fixture.h"
#include "panels/definition.h"

namespace fs = std::filesystem;

namespace guitest {
namespace {

// One test case: a definition's file name without its folder, and the number of one panel in it.
struct StoredPanel {
    std::string file;
    int number;
};

std::vector<StoredPanel> AllStoredPanels() {
    std::vector<StoredPanel> out;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(StoredDefinitions()))
        if (entry.path().extension() == ".UIR") files.push_back(entry.path());
    // Directory iteration has no set order; sorting keeps the order of the test cases the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const auto def = tk::LoadDefinitionFile(f.string());
        if (!def.def) continue;  // the definition tests report unreadable files
        // A file with three panels gives three entries, so each panel is opened and reported as a
        // test of its own.
        for (const auto& p : def.def->panels) out.push_back({f.filename().string(), p.number});
    }
    return out;
}

class StoredPanelTest : public GuiTest, public ::testing::WithParamInterface<StoredPanel> {};

TEST_P(StoredPanelTest, OpensWithAVisibleWidgetPerVisibleControl) {
    const auto [file, number] = GetParam();
    const int panel = show(file, number);
    ASSERT_GT(panel, 0);
    QWidget* window = tk::qt::PanelWidget(panel);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), tk::GetPanelAttrText(panel, tk::Attr::Title));

    for (int id : tk::ControlIds(panel)) {
        const auto s = tk::SnapshotControl(panel, id);
        // The assertion leaves the test body on an empty snapshot, because `s` is dereferenced
        // from here on.
        ASSERT_TRUE(s);
        QWidget* w = tk::qt::ControlWidget(panel, id);
        ASSERT_NE(w, nullptr) << s->name;
        // Qt reports a child as visible only while its ancestors are shown too, so this relies on
        // the window being visible, as checked above.
        EXPECT_EQ(w->isVisible(), s->visible) << s->name;
        // For a hidden control, having a widget that is hidden as well is enough; state, place and
        // caption are compared for visible ones only.
        if (!s->visible) continue;
        EXPECT_EQ(w->isEnabled(), !s->dimmed) << s->name;
        // The widget sits where the model puts it (slides may widen a narrow body).
        if (s->kind != tk::Kind::Slide) {
            EXPECT_EQ(w->geometry(), QRect(s->left, s->top, s->width, s->height)) << s->name;
        }
        // The cast gives null both for a missing caption and for one that is not a label, and the
        // check is then skipped.
        auto* caption = qobject_cast<QLabel*>(tk::qt::ControlCaption(panel, id));
        if (caption && caption->isVisible()) {
            // Compares only whether there is text, not the text itself.
            EXPECT_EQ(caption->text().toStdString().empty(), s->label.empty()) << s->name;
        }
    }

    // The panel number is part of the name, so panels of one file do not overwrite each other's
    // pictures.
    const fs::path out = fs::path(ScreenshotFolder()) /
                         (fs::path(file).stem().string() + "_" + std::to_string(number) + ".png");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(out.string()), "PNG")) << out;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique. A file "A-B.UIR" with panel 2 becomes "A_B_2".
std::string PanelName(const ::testing::TestParamInfo<StoredPanel>& info) {
    std::string name =
        fs::path(info.param.file).stem().string() + "_" + std::to_string(info.param.number);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The list is built when the tests are registered, before a test body or fixture runs, so it
// cannot depend on anything the fixture sets up.
INSTANTIATE_TEST_SUITE_P(AllDefinitions, StoredPanelTest, ::testing::ValuesIn(AllStoredPanels()),
                         PanelName);

// The LED group of a dynamic panel is built at run time: slides and toggle
// buttons with shortcuts, on/off colours and point sizes, placed by pixels.
TEST_F(GuiTest, RunTimeLedGroupShowsItsControlsWhereTheyWerePut) {
    const int panel = show("DINAMIC_LEDS.UIR");
    ASSERT_GT(panel, 0);
    std::vector<int> slides, buttons;
    // The lambda fills `slides` and `buttons` by reference, and the test thread indexes them right
    // after, so this call has to finish before the wait below.
    onWorker([&] {
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            // The position is given as top, then left, then width and height: slide 1 has top 150,
            // left 223, width 13 and height 300.
            const int slide =
                tk::NewCtrl(panel, tk::Kind::Slide, tk::ValueType::Float, "P_F_INW_" + n,
                            "Power_" + n, 150, 110 + 113 * i, 13, 300);
            tk::SetCtrlAttribute(panel, slide, tk::Attr::MinValue, 0.0);
            tk::SetCtrlAttribute(panel, slide, tk::Attr::MaxValue, 100.0);
            tk::SetCtrlAttribute(panel, slide, tk::Attr::LabelPointSize, 13LL);
            slides.push_back(slide);
            // Top is 150 + 345 = 495. Button 1 has left 188, which the geometry check below
            // expects as QRect(188, 495, 78, 28), with left first.
            const int b = tk::NewCtrl(panel, tk::Kind::ToggleButton, tk::ValueType::Int,
                                      "1_P_F_INW_" + n, "", 150 + 345, 75 + 113 * i, 78, 28);
            const std::string caption = "On / Off (F" + std::to_string(i + 1) + ")";
            // Both states carry the same caption, so the text check holds whether the button is on
            // or off, and only the colour tells them apart.
            tk::SetCtrlAttribute(panel, b, tk::Attr::OnText, caption);
            tk::SetCtrlAttribute(panel, b, tk::Attr::OffText, caption);
            tk::SetCtrlAttribute(panel, b, tk::Attr::OnColor, 0x64FF00LL);
            tk::SetCtrlAttribute(panel, b, tk::Attr::OffColor, 0xBFBFBFLL);
            tk::SetCtrlAttribute(panel, b, tk::Attr::ShortcutKey,
                                 static_cast<long long>(tk::FunctionKey(i + 1)));
            tk::SetCtrlAttribute(panel, b, tk::Attr::TextPointSize, 12LL);
            buttons.push_back(b);
        }
        // Only the middle button is switched on, so the checks below cover both the on and the off
        // colour.
        tk::SetCtrlVal(panel, buttons[1], 1);
        tk::SetCtrlVal(panel, slides[2], 75.0);
        tk::SetPanelAttribute(panel, tk::Attr::Height, 560LL);
    });
    // The third button is the last control created, so the wait is on its widget; widgets are not
    // assumed to exist as soon as the worker is done.
    ASSERT_TRUE(WaitFor([&] { return tk::qt::ControlWidget(panel, buttons[2]) != nullptr; }));

    for (int i = 0; i < 3; ++i) {
        auto* slider = qobject_cast<QSlider*>(tk::qt::ControlWidget(panel, slides[i]));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->orientation(), Qt::Vertical);
        // The centre is compared rather than the whole rectangle, since a slide may be widened.
        // For slide 0, left 110 and width 13 end at pixel 122, and (110 + 122) / 2 = 116 = 110 +
        // 6.
        EXPECT_EQ(slider->geometry().center().x(), 110 + 113 * i + 6);
        EXPECT_TRUE(slider->isVisible());
        auto* button = qobject_cast<QPushButton*>(tk::qt::ControlWidget(panel, buttons[i]));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), QRect(75 + 113 * i, 495, 78, 28));
        EXPECT_EQ(button->text().toStdString(), "On / Off (F" + std::to_string(i + 1) + ")");
        // 12 points asked for; smaller where the caption would not fit otherwise.
        EXPECT_LE(button->font().pointSizeF(), 12.0);
        EXPECT_LT(QFontMetrics(button->font()).horizontalAdvance(button->text()), button->width());
        EXPECT_EQ(button->isChecked(), i == 1);
        // QRgb holds alpha in its top byte; the mask leaves the three colour bytes to compare with
        // the values set above.
        EXPECT_EQ(button->palette().color(QPalette::Button).rgb() & 0xFFFFFF,
                  i == 1 ? 0x64FF00u : 0xBFBFBFu);
    }
    auto* caption = qobject_cast<QLabel*>(tk::qt::ControlCaption(panel, slides[0]));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Power_0"));
    EXPECT_EQ(caption->font().pointSize(), 13);
    EXPECT_EQ(caption->geometry().center().x(),
              tk::qt::ControlWidget(panel, slides[0])->geometry().center().x());
    // QSlider holds whole numbers only, so the value 75.0 in the range 0 to 100 is expected as
    // 750, which keeps a decimal place.
    EXPECT_EQ(qobject_cast<QSlider*>(tk::qt::ControlWidget(panel, slides[2]))->value(), 750);

    QWidget* window = tk::qt::PanelWidget(panel);
    // The height set after the controls were created must reach the open window as well.
    EXPECT_EQ(window->height(), 560);
    EXPECT_TRUE(window->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/DINAMIC_LEDS_built.png"), "PNG"));
}

}  // namespace
}  // namespace guitest
