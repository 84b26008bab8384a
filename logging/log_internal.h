// Shared between the log module's files; not for other modules.
#pragma once

#include <string>

namespace logint {

// The dialogs' file types ("csv files(*.csv);txt files(*.txt);log files(*.log);
// all files(*.*)") in the toolkit's filter form.
inline const std::string kFileFilter = "*.csv;*.txt;*.log;*.*";

// The single-file dialog: empty default folder, the file types above; the
// toolkit's result (> 0 when a file was chosen).
int ChooseFile(const std::string& defaultName, const std::string& title, std::string& path);

}  // namespace logint
