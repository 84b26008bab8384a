/*
 * Paints push buttons, spin boxes, sliders, scroll bars and combo boxes with a palette looked up
 * by its colours. Both draw overrides pass the option to DrawShared, which swaps the palette in a
 * copy and calls QProxyStyle through a lambda; other elements go to QProxyStyle unchanged. The
 * shared palettes sit in a static map without a lock, so painting has to stay on one thread.
 */
#include "panels/qt/shared_palette_style.h"

#include <QStyleOption>
#include <array>
#include <map>

namespace tk::qtfe {

namespace {

constexpr int kGroups = 3;  // active, inactive, disabled
using Colours = std::array<QRgb, kGroups * QPalette::NColorRoles>;

// Flattens the palette into a key std::map can order: group g, role r lands at g * NColorRoles +
// r.
Colours ColoursOf(const QPalette& palette) {
    Colours colours{};
    std::size_t i = 0;
    for (int group = 0; group < kGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            colours[i++] = palette
                               .color(static_cast<QPalette::ColorGroup>(group),
                                      static_cast<QPalette::ColorRole>(role))
                               .rgba();
        }
    }
    return colours;
}

// Paints `option`'s kind with the shared palette in a copy of it.
template <class Option, class Draw>
bool DrawShared(const QStyleOption* option, Draw draw) {
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed) return false;
    Option copy(*typed);
    // Assigning a QPalette keeps its cache key, and the copy is made before a later lookup could
    // clear the map behind the returned reference.
    copy.palette = PaletteSharedByColours(copy.palette);
    draw(&copy);
    return true;
}

}  // namespace

const QPalette& PaletteSharedByColours(const QPalette& palette) {
    static std::map<Colours, QPalette> shared;
    Colours colours = ColoursOf(palette);
    if (const auto found = shared.find(colours); found != shared.end()) return found->second;
    // Panels use a handful of colours; a program that made up new ones for
    // ever would only start the sharing over.
    if (shared.size() >= 256) shared.clear();
    // The first palette seen with these colours is the one kept, until the table is cleared.
    return shared.emplace(std::move(colours), palette).first->second;
}

void SharedPaletteStyle::drawControl(ControlElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    auto base = [&](const QStyleOption* o) {
        QProxyStyle::drawControl(element, o, painter, widget);
    };
    // DrawShared paints as part of the test, so true means the button is already drawn.
    if ((element == CE_PushButton || element == CE_PushButtonBevel) &&
        DrawShared<QStyleOptionButton>(option, base)) {
        return;
    }
    base(option);
}

void SharedPaletteStyle::drawComplexControl(ComplexControl control,
                                            const QStyleOptionComplex* option, QPainter* painter,
                                            const QWidget* widget) const {
    auto base = [&](const QStyleOption* o) {
        QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(o),
                                        painter, widget);
    };
    bool done = false;
    switch (control) {
        case CC_SpinBox:
            done = DrawShared<QStyleOptionSpinBox>(option, base);
            break;
        case CC_Slider:
        case CC_ScrollBar:
            done = DrawShared<QStyleOptionSlider>(option, base);
            break;
        case CC_ComboBox:
            done = DrawShared<QStyleOptionComboBox>(option, base);
            break;
        default:
            break;
    }
    // Still false for kinds not listed and for a failed cast.
    if (!done) base(option);
}

}  // namespace tk::qtfe
