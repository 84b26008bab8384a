// The help window shows the manual that ships with the program, rendered, with
// the links of its contents leading to their sections.
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "gui_fixture.h"

namespace guitest {
namespace {

const std::string kManual = std::string(QNL_BUILD_DIR) + "/share/qnl/manual.md";

class HelpWindowTest : public GuiTest {
  protected:
    // Opens the manual and waits until the window is visible. Returns null if there is no window,
    // it stays hidden or it holds no browser, so callers assert on the result before using it.
    QTextBrowser* Show() {
        EXPECT_EQ(tk::ShowHelpDocument(kManual), 1);
        window = tk::qt::HelpWindow();
        if (!window || !WaitFor([&] { return window->isVisible(); })) return nullptr;
        return window->findChild<QTextBrowser*>();
    }
    // Set by Show() and null before it; the fixture does not own the window.
    QWidget* window = nullptr;
};

TEST_F(HelpWindowTest, ShowsTheShippedManualAndFollowsItsContentsLinks) {
    QTextBrowser* browser = Show();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(QString::fromStdString(kManual)));
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    // Read as Markdown: headings and tables, not their marks.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QNL Light Source Control — User Manual"));
    const QString text = browser->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Where files go")));
    EXPECT_FALSE(text.contains(QStringLiteral("## ")));
    EXPECT_FALSE(text.contains(QStringLiteral("|---")));

    // The first "Where files go" is the contents' link; a click scrolls to the section.
    QTextDocument* document = browser->document();
    // find() returns a cursor with the match selected and its position at the end. charFormat()
    // describes the character before that position, here the last letter of the link.
    const QTextCursor link = document->find(QStringLiteral("Where files go"));
    ASSERT_FALSE(link.isNull());
    ASSERT_EQ(link.charFormat().anchorHref(), QStringLiteral("#where-files-go"));
    QTextBlock heading;
    // The contents entry carries the same words, so the text alone is not enough; the heading
    // level singles out the section.
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().headingLevel() == 2 && b.text() == QStringLiteral("Where files go"))
            heading = b;
    ASSERT_TRUE(heading.isValid());
    // Starting at the top is what lets a value above 0 later prove that the click did the
    // scrolling.
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    QTextCursor middle(link);
    // Aims at the middle of the link, clear of its edges: a selection from 100 to 114 gives
    // position 107.
    middle.setPosition((link.selectionStart() + link.selectionEnd()) / 2);
    const QPoint at = browser->cursorRect(middle).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitFor([&] { return browser->verticalScrollBar()->value() > 0; }));
    // cursorRect is in viewport coordinates, so this is the heading's distance from the visible
    // top. In a viewport 600 pixels high it must lie between 0 and 149.
    const int top = browser->cursorRect(QTextCursor(heading)).top();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, browser->viewport()->height() / 4);

    EXPECT_TRUE(window->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/help_window.png"), "PNG"));
}

TEST_F(HelpWindowTest, ShowingAgainReusesTheWindowFromTheTop) {
    QTextBrowser* browser = Show();
    ASSERT_NE(browser, nullptr);
    // Scrolled to the end first, so that the 0 below can only come from showing the manual again.
    browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
    EXPECT_EQ(Show(), browser);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
}

TEST_F(HelpWindowTest, AFileThatIsNotThereShowsNothing) {
    // A negative result marks the failure, where Show() expects 1 for a manual that opens.
    EXPECT_LT(tk::ShowHelpDocument(kManual + ".missing"), 0);
}

}  // namespace
}  // namespace guitest
