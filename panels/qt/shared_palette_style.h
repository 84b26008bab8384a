#pragma once
// The look's style, with one change: the palette a control is painted with is
// replaced by a palette shared by every control of the same colours.
//
// The style keeps the pictures it draws buttons, spin boxes and slider grooves
// with in a cache keyed on the palette's identity, and a widget gets a new
// identity with every palette it is given, even one it had before. A toggle
// button that flips between its on and off colours, or a numeric whose colours
// follow the device, would add two pictures to that cache at each change until
// the cache is full. Painting with one palette per set of colours keeps it to
// one picture per look.
#include <QPalette>
#include <QProxyStyle>

namespace tk::qtfe {

// The shared palette with the colours of `palette`: equal colours in every
// group give the same palette, cache key and all. User-interface thread only.
const QPalette& PaletteSharedByColours(const QPalette& palette);

class SharedPaletteStyle : public QProxyStyle {
  public:
    // Takes ownership of `base`, as QProxyStyle does.
    explicit SharedPaletteStyle(QStyle* base) : QProxyStyle(base) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
};

}  // namespace tk::qtfe
