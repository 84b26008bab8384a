// The program's help window: a Markdown or HTML file shown by Qt's own text
// browser, so the manual that ships with the program opens without a viewer.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QTextBrowser;

namespace tk::qtfe {

class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    HelpWindow();
    // Shows the file (again from its top) and brings the window forward;
    // false when the file is not there.
    bool showFile(const QString& path);
    QTextBrowser* browser() const { return browser_; }

  private:
    // Names the headings of a newly read text, then scrolls to `section`.
    void nameHeadings(const QString& section);
    void findNext();

    QTextBrowser* browser_;
    QLineEdit* find_;
    int namedRevision_ = -1;  // the document's revision once its headings were named
};

}  // namespace tk::qtfe
