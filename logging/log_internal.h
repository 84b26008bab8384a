// Shared between the log module's files; not for other modules.
#pragma once

#include <string>

#include "panels/toolkit.h"

namespace logging {

namespace logint {

// The dialogs' file types, the first chosen when a dialog opens.
inline const std::string kFileFilter =
    "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)";

// The single-file dialog: empty default folder, the file types above; the
// toolkit's result (> 0 when a file was chosen).
// `mode` says what becomes of a chosen file that exists: added to (Append) or
// emptied (Save).
int ChooseFile(const std::string& defaultName, const std::string& title, std::string& path,
               tk::FileDialog mode);

}  // namespace logint

}  // namespace logging
