// One control as widgets: the body that shows the value, an optional caption,
// and whatever extra parts a kind needs (a slide's value display). A view
// applies model snapshots and turns the operator's input into Operator* calls.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QShortcut>
#include <QString>
#include <memory>
#include <vector>

#include "panels/model.h"

namespace tk::qtfe {

struct Scale {
    double x = 1.0, y = 1.0;
    bool operator==(const Scale&) const = default;
};

// Widgets of a control carry these properties so that key presses and tests
// can find the control a widget belongs to.
inline constexpr char kPanelProperty[] = "tkPanel";
inline constexpr char kControlProperty[] = "tkControl";

class ControlView : public QObject {
    Q_OBJECT
  public:
    ControlView(int panel, const ControlState& s, QWidget* content);
    ~ControlView() override;

    int panel() const { return panel_; }
    int id() const { return id_; }
    Kind kind() const { return kind_; }
    QWidget* body() const { return body_; }
    QLabel* caption() const { return caption_; }
    const ControlState& state() const { return state_; }

    // Shows a snapshot. Handlers ignore the signals this raises, so a model
    // update never comes back as operator input.
    void apply(const ControlState& s);
    // Graph controls redraw from here (rate-limited by the front end).
    virtual void applyGraph(const GraphState&) {}
    // 3D graphs redraw from their graph object's state.
    virtual void applyGraph3D() {}
    void setScale(Scale scale);
    // Hides the widgets and cuts them off from the operator before the view is
    // deleted later (it may be discarded from inside one of its own handlers).
    void retire();
    // What the control's shortcut key does: a click for buttons, focus otherwise.
    virtual void operate();

  protected:
    enum class CaptionMode { Above, InFrame, None };

    // Called once by the subclass's constructor.
    void setBody(QWidget* body);
    // A further widget owned by the view and placed by place().
    void addPart(QWidget* part);

    virtual void applyKind(const ControlState& s) = 0;
    virtual CaptionMode captionMode() const { return CaptionMode::Above; }
    // Size used when the model gives 0 for width or height.
    virtual QSize defaultSize() const;
    // Places the body (and parts) in the scaled model rectangle.
    virtual void place(const QRect& rect);
    // Colours for kinds where text and background mean the obvious thing.
    void applyStandardColors(QWidget* w, const ControlState& s, bool fillBackground);
    // True when s carries other colours than the ones shown (always before the first apply).
    bool colorsChanged(const ControlState& s) const;
    // False until the first snapshot has been applied: applyKind() compares s
    // with state_ only after that.
    bool applied() const { return applied_; }

    // Guards operator-input handlers: false while a snapshot is applied.
    bool operatorInput() const { return !applying_ && !retired_; }

    int panel_, id_;
    Kind kind_;
    ControlState state_;

  private:
    void applyCommon(const ControlState& s);
    void placeAll();
    void placeCaption(const QRect& bodyRect);
    void updateShortcut(int keyData);

    QPointer<QWidget> content_;
    QPointer<QWidget> body_;
    QPointer<QLabel> caption_;
    std::vector<QPointer<QWidget>> parts_;
    QPointer<QShortcut> shortcut_;
    int shortcutKey_ = 0;
    Scale scale_;
    bool applying_ = false;
    bool retired_ = false;
    bool applied_ = false;
};

// Creates the view for a control of any kind.
ControlView* MakeControlView(int panel, const ControlState& s, QWidget* content);

// Text of a value as a control shows it; precision < 0 gives the shortest form.
QString ValueText(const Value& v, int precision = -1);
double ValueAsDouble(const Value& v);
long long ValueAsInt(const Value& v);
// The font of a control's text: the application font at the model's point size.
QFont SizedFont(int pointSize);
// `base`, or a condensed or smaller variant of it, so that `text` fits in
// `width` pixels; never below 7 points.
QFont FittedFont(const QFont& base, const QString& text, int width);

// Model texts mark a mnemonic with a double underscore ("__Exit"); Qt
// wants an ampersand.
QString MnemonicText(const std::string& text);
// The same text with the marker dropped, for widgets without mnemonics.
QString PlainLabelText(const std::string& text);
// 0xRRGGBB, -1 for none.
bool HasColor(int rgb);

}  // namespace tk::qtfe
