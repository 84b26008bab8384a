#include "panels/qt/popups.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "core/child_signals.h"
#include "core/config.h"

namespace tk::qtfe {
namespace {

QString Qs(const std::string& s) {
    return QString::fromStdString(s);
}

PopupAnswer Prompt(const PopupRequest& r, QWidget* parent) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(Qs(r.title));
    dialog.setLabelText(Qs(r.text));
    dialog.setInputMode(QInputDialog::TextInput);
    // The dialog makes its line edit lazily; after setInputMode it exists.
    if (auto* edit = dialog.findChild<QLineEdit*>(); edit && r.maxLength > 0)
        edit->setMaxLength(r.maxLength);
    PopupAnswer a;
    if (dialog.exec() != QDialog::Accepted) {
        a.result = -1;
        return a;
    }
    a.text = dialog.textValue().toStdString();
    if (r.maxLength > 0 && a.text.size() > static_cast<size_t>(r.maxLength))
        a.text.resize(static_cast<size_t>(r.maxLength));
    return a;
}

QString& LastFolder() {
    static QString folder;  // GUI thread only
    return folder;
}

QString StartPath(const PopupRequest& r) {
    QString name = Qs(r.defaultName);
    // A wildcard name ("*.csv") is a filter, not a file name.
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) name.clear();
    const QString dir = r.defaultDir.empty() ? DialogStartFolder() : Qs(r.defaultDir);
    return name.isEmpty() ? dir : QDir(dir).filePath(name);
}

QString Filter(const PopupRequest& r) {
    QString list = Qs(r.text);
    if (list.isEmpty() && Qs(r.defaultName).contains(QLatin1Char('*'))) list = Qs(r.defaultName);
    return FileFilter(list.toStdString());
}

PopupAnswer SelectFile(const PopupRequest& r, QWidget* parent) {
    PopupAnswer a;
    QString path;
    if (r.mode == FileDialog::Save || r.mode == FileDialog::Append) {
        const QFileDialog::Options options = r.mode == FileDialog::Append
                                                 ? QFileDialog::DontConfirmOverwrite
                                                 : QFileDialog::Options();
        path = QFileDialog::getSaveFileName(parent, Qs(r.title), StartPath(r), Filter(r), nullptr,
                                            options);
    } else {
        path = QFileDialog::getOpenFileName(parent, Qs(r.title), StartPath(r), Filter(r));
    }
    if (path.isEmpty()) {
        a.result = kNoFileSelected;
        return a;
    }
    RememberDialogFolder(path);
    a.files.push_back(path.toStdString());
    a.text = a.files.front();
    a.result = QFileInfo::exists(path) ? kExistingFileSelected : kNewFileSelected;
    return a;
}

PopupAnswer SelectFiles(const PopupRequest& r, QWidget* parent) {
    PopupAnswer a;
    const QStringList paths =
        QFileDialog::getOpenFileNames(parent, Qs(r.title), StartPath(r), Filter(r));
    for (const auto& p : paths) a.files.push_back(p.toStdString());
    if (!paths.isEmpty()) RememberDialogFolder(paths.front());
    a.result = a.files.empty() ? kNoFileSelected : kExistingFileSelected;
    return a;
}

}  // namespace

// A portable program's dialogs start in the working folder, as they always have.
QString DialogStartFolder() {
    if (!LastFolder().isEmpty()) return LastFolder();
    if (core::Locations().mode == core::FileMode::Installed) {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
        return QDir::homePath();
    }
    return QDir::currentPath();
}

void RememberDialogFolder(const QString& file) {
    LastFolder() = QFileInfo(file).absolutePath();
}

QString FileFilter(const std::string& filterList) {
    // Named entries, "csv files(*.csv);all files(*.*)": one Qt filter each, in
    // order, so the first is the one chosen when the dialog opens.
    static const QRegularExpression named(
        QStringLiteral("^\\s*([^()]*\\S)\\s*\\(([^()]*)\\)\\s*$"));
    const QStringList entries = Qs(filterList).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!entries.isEmpty() && std::all_of(entries.begin(), entries.end(), [](const QString& e) {
            return named.match(e).hasMatch();
        })) {
        QStringList filters;
        for (const QString& e : entries) {
            const auto m = named.match(e);
            QString patterns = m.captured(2).trimmed();
            if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
            filters << QStringLiteral("%1 (%2)").arg(m.captured(1), patterns);
        }
        return filters.join(QStringLiteral(";;"));
    }
    QStringList patterns;
    for (const QString& p :
         Qs(filterList).split(QRegularExpression(QStringLiteral("[;,\\s]+")), Qt::SkipEmptyParts)) {
        if (p != QLatin1String("*.*") && p != QLatin1String("*")) patterns << p;
    }
    const QString all = QStringLiteral("All files (*)");
    if (patterns.isEmpty()) return all;
    return QStringLiteral("Files (%1);;%2").arg(patterns.join(QLatin1Char(' ')), all);
}

namespace {

// On the offscreen platform nobody sees a pop-up. A run of the whole program
// there (a test, a headless check of an installation) names a file in
// QNL_POPUP_RECORD, and every message and question is added to it as one
// "title: text" line, a line break in the text written as "\n", before it
// is shown.
void RecordOffscreen(const PopupRequest& r) {
    if (r.kind == PopupRequest::FileSelect || r.kind == PopupRequest::MultiFileSelect) return;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
    const QString path = qEnvironmentVariable("QNL_POPUP_RECORD");
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QString text = Qs(r.text);
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    file.write((Qs(r.title) + QLatin1String(": ") + text + QLatin1Char('\n')).toUtf8());
}

}  // namespace

PopupAnswer ShowPopup(const PopupRequest& r, QWidget* parent) {
    RecordOffscreen(r);
    switch (r.kind) {
        case PopupRequest::Message:
            QMessageBox::information(parent, Qs(r.title), Qs(r.text));
            return {};
        case PopupRequest::Confirm: {
            PopupAnswer a;
            a.result = QMessageBox::question(parent, Qs(r.title), Qs(r.text),
                                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                           ? 1
                           : 0;
            return a;
        }
        case PopupRequest::Prompt:
            return Prompt(r, parent);
        case PopupRequest::FileSelect:
            return SelectFile(r, parent);
        case PopupRequest::MultiFileSelect:
            return SelectFiles(r, parent);
    }
    return {};
}

bool OpenDocumentUrl(const std::string& pathOrUrl) {
    const QString s = Qs(pathOrUrl);
    // Web addresses and file URLs go as they are; anything else is a local
    // path, never handed to a shell.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    const QUrl url = scheme.match(s).hasMatch() || s.startsWith(QLatin1String("mailto:"))
                         ? QUrl(s, QUrl::StrictMode)
                         : QUrl::fromLocalFile(QFileInfo(s).absoluteFilePath());
    if (!url.isValid()) return false;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return false;
    // The desktop's opener is started in here, with no way in between fork and exec.
    const core::EmptySignalMaskHere startedClean;
    return QDesktopServices::openUrl(url);
}

bool StartDetached(const std::string& path, const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args) list << Qs(a);
    // Not this program's blocked ending signals: the operator stops it as any other. (A
    // child process modifier is not called for detached starts.)
    const core::EmptySignalMaskHere startedClean;
    return QProcess::startDetached(Qs(path), list);
}

}  // namespace tk::qtfe
