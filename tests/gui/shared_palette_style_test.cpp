// The look's style paints every control of the same colours with one palette,
// so the pictures the style caches per palette do not pile up while a button
// flips between its on and off colours.
#include <QAbstractSpinBox>
#include <QCommonStyle>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOption>
#include <functional>
#include <memory>
#include <set>

#include "gui_fixture.h"
#include "panels/qt/shared_palette_style.h"

namespace guitest {
namespace {

// Below the shared-palette style: notes the palette each control arrives with.
class RecordingStyle : public QCommonStyle {
  public:
    // Sets drop repeats, so the size of `keys` is the number of different palettes that arrived,
    // however often each was painted.
    std::set<qint64> keys;
    std::set<QRgb> buttonColours;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Only the whole-button element is noted, not the bevel and label steps drawn as part of
        // it.
        if (element == CE_PushButton) note(option);
        QCommonStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control == CC_SpinBox || control == CC_Slider) note(option);
        QCommonStyle::drawComplexControl(control, option, painter, widget);
    }

  private:
    void note(const QStyleOption* option) const {
        // The draw overrides are const, so noting has to cast that away; the recorder must
        // therefore be created as a non-const object, as the test does with `new`.
        auto* self = const_cast<RecordingStyle*>(this);
        self->keys.insert(option->palette.cacheKey());
        self->buttonColours.insert(option->palette.color(QPalette::Button).rgba());
    }
};

struct FlipCase {
    const char* kind;
    std::function<QWidget*()> make;
};

TEST(SharedPaletteStyle, ControlsFlippingBetweenTwoColoursArePaintedWithTwoPalettes) {
    const FlipCase cases[] = {
        {"toggle button", [] { return new QPushButton(QStringLiteral("LED 1")); }},
        {"numeric", [] { return new QSpinBox; }},
        {"slide", [] { return new QSlider(Qt::Horizontal); }},
    };
    const QColor colours[] = {QColor(0, 200, 0), QColor(90, 90, 90)};
    for (const FlipCase& c : cases) {
        auto* recording = new RecordingStyle;
        // Declared before `widget`, so it is destroyed after it, and `recording` stays readable
        // for the checks at the end of the loop body.
        tk::qtfe::SharedPaletteStyle style(recording);  // owns `recording`
        std::unique_ptr<QWidget> widget(c.make());
        widget->setStyle(&style);
        widget->resize(80, 24);
        QImage image(widget->size(), QImage::Format_ARGB32);
        for (int flip = 0; flip < 20; ++flip) {
            QPalette palette = widget->palette();
            // Each flip changes the colour, which gives this palette copy a new cache key. Passed
            // on as they are, 20 flips would bring far more than two keys; even flips use the
            // first colour, odd flips the second.
            palette.setColor(QPalette::Button, colours[flip % 2]);
            widget->setPalette(palette);
            widget->render(&image);
        }
        EXPECT_EQ(recording->keys.size(), 2u) << c.kind;
        EXPECT_EQ(recording->buttonColours, (std::set<QRgb>{colours[0].rgba(), colours[1].rgba()}))
            << c.kind << ": the colours still reach the style";
        // Takes the widget off the local style while that style still exists.
        widget->setStyle(nullptr);
    }
}

}  // namespace
}  // namespace guitest
