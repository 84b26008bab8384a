// Pop-ups, file dialogs and the desktop services behind the toolkit's calls.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "panels/toolkit.h"

class QWidget;

namespace tk::qtfe {

PopupAnswer ShowPopup(const PopupRequest& request, QWidget* parent);

// "*.csv;*.txt" -> "Files (*.csv *.txt);;All files (*)".
QString FileFilter(const std::string& filterList);

// Where a file dialog without a folder of its own starts: the folder of the
// last file chosen; before any, the user's documents folder (installed) or the
// working folder (portable).
QString DialogStartFolder();
// The folder of `file` is where the next dialog starts.
void RememberDialogFolder(const QString& file);

bool OpenDocumentUrl(const std::string& pathOrUrl);
bool StartDetached(const std::string& path, const std::vector<std::string>& args);

}  // namespace tk::qtfe
