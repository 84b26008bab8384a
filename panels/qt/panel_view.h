// A panel as a widget: a window for top-level panels (with its menu bar above
// the content area), a plain child widget for child panels. Controls live in
// the content area at their model coordinates, scaled when the panel scales
// its contents.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

#include "panels/model.h"
#include "panels/qt/control_view.h"

#include <QMenuBar>
class QAction;
class QScreen;
class QScrollArea;

namespace tk::qtfe {

class PanelView : public QWidget {
    Q_OBJECT
  public:
    // `designSize` is the size the panel's control coordinates were laid out
    // for; scaling compares the content area with it.
    PanelView(int handle, int parentHandle, QWidget* parentContent, QSize designSize);
    ~PanelView() override;

    int handle() const { return handle_; }
    int parentHandle() const { return parentHandle_; }
    bool isTopLevelPanel() const { return parentHandle_ == 0; }
    QWidget* content() const { return content_; }
    QMenuBar* menuBar() const { return menuBar_; }
    int menuBarHandle() const { return menu_ ? menu_->handle : 0; }
    const PanelState& state() const { return state_; }
    Scale scale() const { return scale_; }

    void apply(const PanelState& s);
    void applyMenuBar(const std::optional<MenuBarState>& m);

    std::map<int, ControlView*>& controls() { return controls_; }
    ControlView* control(int id) const;
    // Retires and schedules the deletion of a control's view.
    void dropControl(int id);
    // Cuts the panel off from the operator before it is deleted later.
    void retire();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void layoutContent();
    // The content area a top-level window shows for a panel of `wanted` size
    // on `screen`: the whole panel, or less when the panel would not fit, and
    // the panel then scrolls inside (scroll_).
    QSize fitContent(const QSize& wanted, QScreen* screen);
    void updateScale();
    void reportGeometry();
    void rebuildMenus(const MenuBarState& m);
    void refreshMenuStates(const MenuBarState& m);
    int menuHeight() const;

    int handle_, parentHandle_;
    QSize designSize_;
    PanelState state_;
    bool applied_ = false;
    bool applying_ = false;
    bool retired_ = false;
    bool floating_ = false;  // a child panel shown as a pop-up: a modal window of its own
    QWidget* content_;
    QPointer<QMenuBar> menuBar_;
    QPointer<QScrollArea> scroll_;  // only while the panel is larger than its screen
    std::optional<MenuBarState> menu_;
    std::map<int, QAction*> actions_;  // menu item id -> action
    std::map<int, ControlView*> controls_;
    Scale scale_;
    QRect reported_;  // last content geometry the model knows of
};

}  // namespace tk::qtfe
