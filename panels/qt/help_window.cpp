#include "panels/qt/help_window.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace tk::qtfe {
namespace {

// The anchor a heading gets on the usual Markdown hosts ("Where files go" ->
// "where-files-go"), so the manual's own links work there and here alike.
QString HeadingAnchor(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
        else if (c.isSpace())
            anchor += QLatin1Char('-');
    }
    return anchor;
}

}  // namespace

HelpWindow::HelpWindow() : browser_(new QTextBrowser(this)), find_(new QLineEdit(this)) {
    setWindowTitle(tr("Help"));
    setObjectName(QStringLiteral("HelpWindow"));
    browser_->setOpenExternalLinks(true);
    auto* contents = new QPushButton(tr("Contents"), this);
    auto* back = new QPushButton(tr("Back"), this);
    find_->setPlaceholderText(tr("Find in the manual"));
    find_->setClearButtonEnabled(true);
    auto* bar = new QHBoxLayout;
    bar->addWidget(contents);
    bar->addWidget(back);
    bar->addStretch();
    bar->addWidget(find_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(browser_);

    connect(contents, &QPushButton::clicked, browser_, &QTextBrowser::home);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    back->setEnabled(false);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this](const QUrl& url) { nameHeadings(url.fragment()); });
    connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(); });

    browser_->document()->setDocumentMargin(12);
    // Wide enough for the manual's tables, never larger than the screen, and
    // in its middle until the operator moves it.
    QSize size(920, 760);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(area.size() * 9 / 10);
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    resize(size);
}

bool HelpWindow::showFile(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile()) return false;
    const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    if (browser_->source() == url) {
        browser_->reload();
    } else {
        browser_->clearHistory();
        browser_->setSource(url);
    }
    browser_->moveCursor(QTextCursor::Start);
    browser_->ensureCursorVisible();
    show();
    raise();
    activateWindow();
    return true;
}

// Qt's Markdown reader gives headings no anchors: name each one, so that links
// to "#a-section" scroll there and the title says which manual this is. Once
// named, the browser takes the document as edited and reads the file again at
// the next link, before it scrolls: the new text is named here again, and the
// scroll to the link's section made then.
void HelpWindow::nameHeadings(const QString& section) {
    QTextDocument* document = browser_->document();
    if (document->revision() == namedRevision_) return;
    QString title;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.length() <= 1) continue;
        if (title.isEmpty()) title = block.text();
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({HeadingAnchor(block.text())});
        cursor.mergeCharFormat(anchor);
    }
    document->setModified(false);
    namedRevision_ = document->revision();
    setWindowTitle(title.isEmpty() ? tr("Help") : title);
    if (!section.isEmpty()) browser_->scrollToAnchor(section);
}

void HelpWindow::findNext() {
    const QString text = find_->text();
    if (text.isEmpty()) return;
    if (browser_->find(text)) return;
    // From the top again once the end is reached.
    browser_->moveCursor(QTextCursor::Start);
    browser_->find(text);
}

}  // namespace tk::qtfe
