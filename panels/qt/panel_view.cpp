#include "panels/qt/panel_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

namespace tk::qtfe {
namespace {

bool SameMenuStructure(const MenuBarState& a, const MenuBarState& b) {
    if (a.handle != b.handle || a.menus.size() != b.menus.size()) return false;
    for (size_t m = 0; m < a.menus.size(); ++m) {
        const auto& ma = a.menus[m];
        const auto& mb = b.menus[m];
        if (ma.id != mb.id || ma.label != mb.label || ma.items.size() != mb.items.size())
            return false;
        for (size_t i = 0; i < ma.items.size(); ++i) {
            const auto& ia = ma.items[i];
            const auto& ib = mb.items[i];
            if (ia.id != ib.id || ia.label != ib.label || ia.separator != ib.separator)
                return false;
        }
    }
    return true;
}

// Programs place panels for the screen they assume; a panel put past the
// edge of the real one would be out of the operator's reach.
QRect KeepOnScreen(const QRect& content, int menuHeight) {
    QScreen* screen = QGuiApplication::screenAt(content.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return content;
    const QRect avail = screen->availableGeometry();
    const int h = content.height() + menuHeight;
    const int x =
        std::max(avail.left(), std::min(content.x(), avail.right() + 1 - content.width()));
    const int y = std::max(avail.top(), std::min(content.y(), avail.bottom() + 1 - h));
    return {x, y, content.width(), content.height()};
}

}  // namespace

PanelView::PanelView(int handle, int parentHandle, QWidget* parentContent, QSize designSize)
    : QWidget(parentContent),
      handle_(handle),
      parentHandle_(parentHandle),
      designSize_(designSize),
      content_(new QWidget(this)) {
    setProperty(kPanelProperty, handle);
    content_->setProperty(kPanelProperty, handle);
    content_->setAutoFillBackground(true);
    setAutoFillBackground(true);
    if (!parentContent) setAttribute(Qt::WA_QuitOnClose, false);
}

PanelView::~PanelView() {
    for (auto& [id, view] : controls_) delete view;
    controls_.clear();
}

ControlView* PanelView::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void PanelView::dropControl(int id) {
    auto it = controls_.find(id);
    if (it == controls_.end()) return;
    it->second->retire();
    it->second->deleteLater();
    controls_.erase(it);
}

void PanelView::retire() {
    retired_ = true;
    for (auto& [id, view] : controls_) view->retire();
    hide();
}

int PanelView::menuHeight() const {
    return menuBar_ && isTopLevelPanel() ? menuBar_->sizeHint().height() : 0;
}

void PanelView::apply(const PanelState& s) {
    if (retired_) return;
    applying_ = true;
    const bool first = !applied_;
    // A child panel shown as a pop-up must hold the operator until it is dismissed, and
    // only a window can: it floats as a modal dialog over its parent while the pop-up lasts.
    const bool floating = !isTopLevelPanel() && s.popup && s.visible;
    const bool floatingChanged = floating != floating_;
    if (floatingChanged) {
        hide();
        if (floating) {
            setWindowFlags(Qt::Dialog);
            setWindowModality(Qt::ApplicationModal);
        } else {
            setWindowModality(Qt::NonModal);
            setWindowFlags(Qt::Widget);
        }
        floating_ = floating;
    }
    if ((isTopLevelPanel() || floating_) && (first || floatingChanged || s.title != state_.title))
        setWindowTitle(QString::fromStdString(s.title));
    if (!s.scaleOnResize) designSize_ = QSize(s.width, s.height);

    const QRect wanted(s.left, s.top, std::max(1, s.width), std::max(1, s.height));
    if (first || floatingChanged || wanted != reported_) {
        if (floating_) {
            // Where it would sit inside its parent, but on the screen.
            const QPoint origin = parentWidget() ? parentWidget()->mapToGlobal(QPoint(0, 0))
                                                 : QPoint(0, 0);
            setGeometry(QRect(origin + wanted.topLeft(), wanted.size()));
            reported_ = wanted;
        } else if (isTopLevelPanel()) {
            // Position and size are those of the content area; the menu bar
            // sits above it inside the window. A panel larger than the screen
            // keeps its size and scrolls inside a window that fits.
            QScreen* screen = QGuiApplication::screenAt(wanted.center());
            const QSize shown = fitContent(wanted.size(), screen);
            const QRect placed = KeepOnScreen(QRect(wanted.topLeft(), shown), menuHeight());
            setGeometry(placed.x(), placed.y(), shown.width(), shown.height() + menuHeight());
            reported_ = QRect(placed.topLeft(), wanted.size());
            if (reported_ != wanted)
                FrontEndSetPanelGeometry(handle_, placed.x(), placed.y(), wanted.width(),
                                         wanted.height());
        } else {
            setGeometry(wanted);
            reported_ = wanted;
        }
    }

    if (s.visible) {
        const Qt::WindowModality modality = s.popup ? Qt::ApplicationModal : Qt::NonModal;
        if (isTopLevelPanel() && windowModality() != modality) {
            // Qt takes a new modality only while the window is hidden.
            hide();
            setWindowModality(modality);
        }
        show();
        if (!isTopLevelPanel()) raise();
        if (floating_) activateWindow();
    } else {
        hide();
    }
    state_ = s;
    applied_ = true;
    layoutContent();
    updateScale();
    applying_ = false;
}

void PanelView::applyMenuBar(const std::optional<MenuBarState>& m) {
    if (retired_ || !isTopLevelPanel()) return;
    applying_ = true;
    if (!m) {
        delete menuBar_.data();
        menu_.reset();
        actions_.clear();
    } else if (menuBar_ && menu_ && SameMenuStructure(*menu_, *m)) {
        refreshMenuStates(*m);
        menu_ = m;
    } else {
        rebuildMenus(*m);
        menu_ = m;
    }
    // The content area keeps its size; the window grows or shrinks by the bar,
    // as far as the screen lets it.
    const QSize shown = fitContent(QSize(content_->width(), state_.height), screen());
    resize(shown.width(), shown.height() + menuHeight());
    layoutContent();
    applying_ = false;
}

void PanelView::rebuildMenus(const MenuBarState& m) {
    delete menuBar_.data();
    actions_.clear();
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    menuBar_->setProperty(kPanelProperty, handle_);
    for (const auto& menuState : m.menus) {
        QMenu* menu = menuBar_->addMenu(MnemonicText(menuState.label));
        for (const auto& item : menuState.items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(MnemonicText(item.label));
            action->setObjectName(QString::fromStdString(item.name));
            actions_[item.id] = action;
            connect(action, &QAction::triggered, this, [this, bar = m.handle, id = item.id] {
                if (retired_ || applying_) return;
                OperatorMenuItem(bar, id);
                // Qt flips a checkable item by itself; the model decides.
                if (menu_ && !retired_) refreshMenuStates(*menu_);
            });
        }
    }
    refreshMenuStates(m);
    menuBar_->show();
}

void PanelView::refreshMenuStates(const MenuBarState& m) {
    for (const auto& menuState : m.menus) {
        for (const auto& item : menuState.items) {
            auto it = actions_.find(item.id);
            if (it == actions_.end()) continue;
            QAction* a = it->second;
            const QSignalBlocker block(a);
            // Only checked items are checkable, so unchecked ones show no box.
            a->setCheckable(item.checked);
            a->setChecked(item.checked);
            a->setEnabled(!item.dimmed);
        }
    }
}

void PanelView::layoutContent() {
    const int mh = menuHeight();
    if (menuBar_) menuBar_->setGeometry(0, 0, width(), mh);
    const QRect area(0, mh, width(), std::max(0, height() - mh));
    // A scrolled panel's content keeps the panel's size (fitContent).
    if (scroll_)
        scroll_->setGeometry(area);
    else
        content_->setGeometry(area);
}

QSize PanelView::fitContent(const QSize& wanted, QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return wanted;
    // The window manager's frame comes off the screen's room too; before the
    // window is first shown its title bar is all that can be guessed.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size()
                                    : QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QSize room = screen->availableGeometry().size() - frame - QSize(0, menuHeight());
    bool wide = wanted.width() > room.width();
    bool tall = wanted.height() > room.height();
    if (!wide && !tall) {
        if (scroll_) {
            // Fits again (a smaller panel, a larger screen): no scroll area.
            scroll_->takeWidget();
            content_->setParent(this);
            content_->show();
            delete scroll_.data();
        }
        return wanted;
    }
    if (!scroll_) {
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("PanelScrollArea"));
        scroll_->setFrameShape(QFrame::NoFrame);
        // Keys and clicks are the panel's; the scroll bars still scroll.
        scroll_->setFocusPolicy(Qt::NoFocus);
        scroll_->setWidgetResizable(false);
        scroll_->setWidget(content_);
        scroll_->show();
    }
    content_->resize(wanted);
    // Each scroll bar takes room from the other direction.
    const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    tall = tall || (wide && wanted.height() + bar > room.height());
    wide = wide || (tall && wanted.width() + bar > room.width());
    return {std::min(room.width(), wanted.width() + (tall ? bar : 0)),
            std::min(room.height(), wanted.height() + (wide ? bar : 0))};
}

void PanelView::updateScale() {
    Scale sc;
    if (state_.scaleOnResize && designSize_.width() > 0 && designSize_.height() > 0) {
        sc.x = static_cast<double>(content_->width()) / designSize_.width();
        sc.y = static_cast<double>(content_->height()) / designSize_.height();
    }
    if (sc == scale_) return;
    scale_ = sc;
    for (auto& [id, view] : controls_) view->setScale(sc);
}

void PanelView::reportGeometry() {
    if (!isTopLevelPanel() || applying_ || retired_ || !applied_) return;
    const QRect g(geometry().x(), geometry().y(), content_->width(), content_->height());
    if (g == reported_) return;
    reported_ = g;
    FrontEndSetPanelGeometry(handle_, g.x(), g.y(), g.width(), g.height());
}

void PanelView::closeEvent(QCloseEvent* event) {
    // The program decides whether the panel goes; the close box only tells it.
    event->ignore();
    if (!retired_) OperatorClosePanel(handle_);
}

void PanelView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isTopLevelPanel() && !retired_ &&
        !isActiveWindow() && isVisible()) {
        OperatorLostFocus(handle_);
    }
}

void PanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!scroll_ || !isTopLevelPanel() || retired_) return;
    // A panel larger than the screen fills it; once shown, the window
    // manager's frame is known and the window is fitted again with it.
    const QSize shown = fitContent(reported_.size(), screen());
    resize(shown.width(), shown.height() + menuHeight());
    const QScreen* s = screen();
    if (!s) return;
    const QRect avail = s->availableGeometry(), frame = frameGeometry();
    const int dx = std::max(avail.left() - frame.left(), std::min(0, avail.right() - frame.right()));
    const int dy = std::max(avail.top() - frame.top(), std::min(0, avail.bottom() - frame.bottom()));
    if (dx == 0 && dy == 0) return;
    move(pos() + QPoint(dx, dy));
    reported_.moveTopLeft(geometry().topLeft());
    FrontEndSetPanelGeometry(handle_, reported_.x(), reported_.y(), reported_.width(),
                             reported_.height());
}

void PanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
    updateScale();
    reportGeometry();
}

void PanelView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    reportGeometry();
}

}  // namespace tk::qtfe
