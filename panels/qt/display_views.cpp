// Views of the kinds that only show something: texts, lamps, frames.
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <string>
#include <variant>

#include "panels/qt/indicators.h"
#include "panels/qt/view_factories.h"

namespace tk::qtfe {
namespace {

QColor Rgb(int rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// ---- text message -----------------------------------------------------------------
class TextMessageView : public ControlView {
  public:
    TextMessageView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), label_(new QLabel(content)) {
        label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label_->setTextFormat(Qt::PlainText);
        setBody(label_);
    }

  private:
    void applyKind(const ControlState& s) override {
        label_->setText(ValueText(s.value, s.precision));
        if (colorsChanged(s)) {
            applyStandardColors(label_, s, true);
            // A coloured message is a status field: centre its text in the colour.
            label_->setAlignment(HasColor(s.backColor) ? Qt::AlignCenter
                                                       : Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    CaptionMode captionMode() const override { return CaptionMode::None; }
    void place(const QRect& r) override {
        ControlView::place(r);
        label_->setWordWrap(r.height() >= 2 * label_->fontMetrics().height());
    }
    QSize defaultSize() const override { return label_->sizeHint(); }

    QLabel* label_;
};

// ---- text box -------------------------------------------------------------------------
// A traffic display gets a line many times a second for hours: the view takes
// only what was appended since it last looked (ReadTextBoxTail) and appends it,
// which keeps the operator's scroll position; it holds no more lines than the
// model does, so their line numbers stay the same.
class TextBoxView : public ControlView {
  public:
    TextBoxView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), edit_(new QPlainTextEdit(content)) {
        edit_->setReadOnly(true);
        edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        edit_->setFocusPolicy(Qt::StrongFocus);
        edit_->setMaximumBlockCount(kTextBoxLineLimit);
        setBody(edit_);
        connect(edit_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (operatorInput() && edit_->isVisible()) reportFirstLine();
        });
    }

  private:
    static QString Display(const std::string& text) {
        // Replies arrive with CR LF; the widget wants bare line feeds.
        QString s = QString::fromStdString(text);
        s.remove(QLatin1Char('\r'));
        return s;
    }

    void applyKind(const ControlState& s) override {
        TextBoxTail tail;
        if (ReadTextBoxTail(panel_, id_, generation_, shownEnd_, tail)) {
            if (tail.whole) {
                edit_->setPlainText(Display(tail.text));
            } else if (!tail.text.empty()) {
                QScrollBar* bar = edit_->verticalScrollBar();
                const int keep = bar->value();
                QTextCursor c(edit_->document());
                c.movePosition(QTextCursor::End);
                c.insertText(Display(tail.text));
                bar->setValue(keep);
            }
            generation_ = tail.generation;
            shownEnd_ = tail.end;
        }
        // The model moves the first visible line to follow appended text, and
        // a program that wants the view kept sets it back; either way the
        // model's line is the one to show when it changed.
        if (!applied() || s.firstVisibleLine != modelFirstLine_) {
            scrollToLine(s.firstVisibleLine);
            modelFirstLine_ = s.firstVisibleLine;
        }
        if (colorsChanged(s)) applyStandardColors(edit_, s, false);
        if (edit_->isVisible()) reportFirstLine();
    }

    int firstLine() const {
        // The first block whose bottom is below the viewport's top.
        const QTextBlock b = edit_->cursorForPosition(QPoint(2, 2)).block();
        return b.isValid() ? b.blockNumber() : 0;
    }

    void scrollToLine(int line) {
        // The scroll bar counts laid-out lines, so wrapped blocks count more than once.
        QTextBlock block = edit_->document()->firstBlock();
        int value = 0;
        for (int n = 0; block.isValid() && n < line; ++n, block = block.next())
            value += std::max(1, block.lineCount());
        QScrollBar* bar = edit_->verticalScrollBar();
        // The model guesses the visible line count from the height; when its
        // line leaves only the last line or so hidden, it meant the end.
        bar->setValue(bar->maximum() - value <= 1 ? bar->maximum() : value);
    }

    void reportFirstLine() {
        const int line = firstLine();
        if (line == modelFirstLine_) return;
        modelFirstLine_ = line;
        FrontEndSetFirstVisibleLine(panel_, id_, line);
    }

    QSize defaultSize() const override { return {200, 100}; }

    QPlainTextEdit* edit_;
    // What the view shows: the text's generation and how far into it.
    unsigned long long generation_ = ~0ULL;
    unsigned long long shownEnd_ = 0;
    int modelFirstLine_ = 0;
};

// ---- LED --------------------------------------------------------------------------------
class LedView : public ControlView {
  public:
    LedView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), led_(new LedIndicator(content)) {
        setBody(led_);
    }

  private:
    void applyKind(const ControlState& s) override {
        led_->setOn(ValueAsDouble(s.value) != 0.0);
        if (colorsChanged(s)) {
            led_->setColors(HasColor(s.onColor) ? Rgb(s.onColor) : QColor(0x20, 0xD0, 0x20),
                            HasColor(s.offColor) ? Rgb(s.offColor) : QColor(0x4A, 0x4A, 0x4A));
        }
    }
    QSize defaultSize() const override { return {16, 16}; }

    LedIndicator* led_;
};

// ---- decoration, splitter, picture, ActiveX placeholder -------------------------------------
class FrameView : public ControlView {
  public:
    FrameView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), frame_(new QFrame(content)) {
        setBody(frame_);
        // Frames are backgrounds: whatever sits on them must stay clickable.
        frame_->lower();
        frame_->setFocusPolicy(Qt::NoFocus);
    }

  private:
    void applyKind(const ControlState& s) override {
        if (kind_ == Kind::Splitter) {
            frame_->setFrameShape(s.width >= s.height ? QFrame::HLine : QFrame::VLine);
            frame_->setFrameShadow(QFrame::Sunken);
        } else {
            frame_->setFrameShape(QFrame::StyledPanel);
            frame_->setFrameShadow(QFrame::Sunken);
        }
        if (colorsChanged(s)) applyStandardColors(frame_, s, true);
        frame_->lower();
    }
    CaptionMode captionMode() const override {
        return kind_ == Kind::Splitter ? CaptionMode::None : CaptionMode::InFrame;
    }

    QFrame* frame_;
};

class PictureView : public ControlView {
  public:
    PictureView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), label_(new QLabel(content)) {
        label_->setAlignment(Qt::AlignCenter);
        setBody(label_);
        label_->lower();
    }

  private:
    void applyKind(const ControlState& s) override {
        // A picture's value, when it names an image file, is the image.
        const QString path = ValueText(s.value);
        if (path != path_) {
            path_ = path;
            QPixmap pix;
            if (!path.isEmpty() && QFileInfo::exists(path)) pix.load(path);
            if (pix.isNull()) {
                label_->setPixmap({});
            } else {
                label_->setPixmap(pix);
                label_->setScaledContents(true);
            }
        }
        if (colorsChanged(s)) applyStandardColors(label_, s, true);
    }
    CaptionMode captionMode() const override { return CaptionMode::Above; }

    QLabel* label_;
    QString path_;
};

class ActiveXView : public ControlView {
  public:
    ActiveXView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), label_(new QLabel(content)) {
        label_->setFrameShape(QFrame::StyledPanel);
        label_->setFrameShadow(QFrame::Sunken);
        label_->setAlignment(Qt::AlignCenter);
        label_->setText(QStringLiteral("3D view"));
        label_->setAutoFillBackground(true);
        label_->setBackgroundRole(QPalette::Base);
        setBody(label_);
    }

  private:
    void applyKind(const ControlState& s) override {
        if (colorsChanged(s)) applyStandardColors(label_, s, true);
    }

    QLabel* label_;
};

}  // namespace

ControlView* MakeControlView(int panel, const ControlState& s, QWidget* content) {
    switch (s.kind) {
        case Kind::TextMessage:
            return new TextMessageView(panel, s, content);
        case Kind::TextBox:
            return new TextBoxView(panel, s, content);
        case Kind::Led:
            return new LedView(panel, s, content);
        case Kind::Decoration:
        case Kind::Splitter:
            return new FrameView(panel, s, content);
        case Kind::Picture:
            return new PictureView(panel, s, content);
        case Kind::ActiveX:
#ifdef QNL_HAVE_DATAVIS
            return MakeGraph3DView(panel, s, content);
#else
            return new ActiveXView(panel, s, content);
#endif
        case Kind::Graph:
            return MakeGraphView(panel, s, content);
        default:
            return MakeInputView(panel, s, content);
    }
}

}  // namespace tk::qtfe
