// The reply log, the file choosers and the list of chosen files.
#include <cstdio>

#include "core/config.h"
#include "core/helpers.h"
#include "logging/file_formats.h"
#include "logging/log_internal.h"
#include "logging/logging.h"
#include "panels/toolkit.h"

namespace logging {

namespace logint {

// Keeps the reply log and the list of chosen files, and runs the dialogs that supply both. A log
// is opened first and then swapped into the record under `lock`; from then on LogReplyLine and
// MarkLogGap write to it until CloseLog releases the handle. The file list has a lock of its own,
// so choosing files does not hold up logging. Dialogs run with neither lock held, because they
// last as long as the operator takes.
int ChooseFile(const std::string& defaultName, const std::string& title, std::string& path,
               tk::FileDialog mode) {
    return tk::FileSelectPopup("", defaultName, kFileFilter, title, mode, path);
}

}  // namespace logint

void InitLogFile(LogFile& record) {
    {
        std::lock_guard lock(record.lock);
        record.logHandle.reset();
        record.logging = false;
        record.withTime = true;
        record.startTime = 0;
        record.fieldIndex.clear();
    }
    // The two locks are taken one after the other and not nested, so there is no lock order to
    // keep.
    std::lock_guard lock(record.listLock);
    record.fileNames.clear();
}

void SetLoggedFields(LogFile& record, int, int, std::string_view controlName) {
    const std::string configured = core::ReadIniValue("LOG", "NUM", "");
    core::SplitResult fields;
    if (configured.size() >= 2) {
        core::SplitNumbers(fields, configured, ',', core::kSplitNumbers);
    } else {
        core::SplitNumbers(fields, controlName, '_', core::kSplitNumbers);
    }
    // Built before the lock is taken, so the output thread waits for no more than a move. Only the
    // first `count` entries of the split are used.
    std::vector<int> chosen(fields.list.begin(), fields.list.begin() + fields.count);
    std::lock_guard lock(record.lock);
    record.fieldIndex = std::move(chosen);
}

int StartLogging(LogFile& record) {
    // The dialog runs without the lock: the output thread keeps logging (or
    // skipping) lines while the operator chooses.
    std::string path;
    // Logging adds to the file chosen.
    if (logint::ChooseFile("*.csv", "New log file", path, tk::FileDialog::Append) <= 0) return -1;
    // The file is opened and positioned before the record is touched: on failure a log already
    // running goes on undisturbed.
    FileHandle file = logfmt::OpenKeep(path);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    std::lock_guard lock(record.lock);
    // The assignment closes the previous log, if there was one. Under the lock no line can be
    // half-way into it.
    record.logHandle = std::move(file);
    record.logging = true;
    return 1;
}

// Keeps StartLogging's order of open, seek to the end, then swap under the lock, so the output
// thread sees either the old log or the new one.
int StartLoggingTo(LogFile& record, const std::string& path) {
    FileHandle file = logfmt::OpenKeep(path);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    std::lock_guard lock(record.lock);
    record.logHandle = std::move(file);
    record.logging = 1;
    return 1;
}

int StopLogging(LogFile& record) {
    return CloseLog(record);
}

int LogSwitchHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    // Only these two-state kinds carry an on/off value; a commit from another kind of control is
    // ignored.
    const auto kind = static_cast<tk::Kind>(tk::GetCtrlAttrInt(panel, control, tk::Attr::Kind));
    if (kind != tk::Kind::ToggleButton && kind != tk::Kind::BinarySwitch &&
        kind != tk::Kind::CheckBox)
        return 0;
    LogFile& record = *static_cast<LogFile*>(data);
    int on = 0;
    tk::GetCtrlVal(panel, control, on);
    // StartLogging gives -1 for a cancelled dialog as well as for a file that will not open.
    // Either way the switch is set back to 0, so it does not show a log that is not running.
    if (on != 1)
        StopLogging(record);
    else if (StartLogging(record) < 0)
        tk::SetCtrlVal(panel, control, 0);
    return 0;
}

int CloseLog(LogFile& record) {
    std::lock_guard lock(record.lock);
    // A second close finds the flag cleared, does nothing and still returns 1.
    if (record.logging && record.logHandle) {
        record.logging = false;
        record.logHandle.reset();
    }
    return 1;
}

void LogReplyLine(LogFile& record, std::string_view line) {
    LogReplyLine(record, engine::Reply(line));
}

void LogReplyLine(LogFile& record, const engine::Reply& reply) {
    if (!reply.isData() || !record.logging) return;
    // Lines are a few dozen characters: the buffer is reused rather than
    // allocated per line.
    thread_local std::string text;
    std::lock_guard lock(record.lock);
    // Tested again under the lock, since the log may have been closed after the first test, which
    // is there to skip the lock while nothing is being logged.
    if (!record.logging || !record.logHandle) return;
    const double now = record.clock ? record.clock() : core::NowSince1900();
    // Zero means no line has been written yet. If the first line comes at 1000.0, one at 1002.5
    // counts as 2.5 seconds.
    if (record.startTime == 0) record.startTime = now;
    text.clear();
    logfmt::AppendLogLine(text, reply, record.fieldIndex, record.withTime, now, record.startTime);
    // A failed write is not reported: the next line tries again.
    logfmt::WriteAll(record.logHandle.get(), text);
}

void MarkLogGap(LogFile& record, std::string_view text) {
    std::lock_guard lock(record.lock);
    if (!record.logging || !record.logHandle) return;
    const double now = record.clock ? record.clock() : core::NowSince1900();
    // A gap mark can be the first line of a log, and then sets the time base for the data lines
    // after it.
    if (record.startTime == 0) record.startTime = now;
    std::string line;
    if (record.withTime) {
        // The time columns as a data line has them, so the gap sorts into place.
        logfmt::AppendLogLine(line, engine::Reply(""), {}, true, now, record.startTime);
        line.resize(line.size() - 2);  // its line end
    }
    line += text;
    line += "\r\n";
    logfmt::WriteAll(record.logHandle.get(), line);
}

int ChooseDataFile(std::string* path, FileChoice choice, FileHandle* file) {
    std::string chosen;
    // The name alone goes to a recording that adds to the file.
    const bool nameOnly = choice == FileChoice::NameOnly;
    const auto dialog = nameOnly ? tk::FileDialog::Append : tk::FileDialog::Save;
    if (logint::ChooseFile("*.csv", "New log file", chosen, dialog) <= 0) return 0;
    // Set before the file is opened, so the caller has the path even when the result is -1.
    if (path) *path = chosen;
    if (nameOnly) return 1;
    // The chosen file loses its contents here. Without a `file` to receive the handle, it is
    // closed again on return and stays empty.
    FileHandle opened = logfmt::OpenEmpty(chosen);
    if (!opened) return -1;
    if (file) *file = std::move(opened);
    return 1;
}

FileHandle OpenEmptyFile(const std::string& path) {
    return logfmt::OpenEmpty(path);
}

int ChooseFiles(LogFile& record) {
    // The old list goes before the dialog opens, so a cancelled choice leaves an empty list, not
    // the previous one.
    ClearFileList(record);
    std::vector<std::string> paths;
    const int result =
        tk::MultiFileSelectPopup("", "*.csv", logint::kFileFilter, "Select Files", paths);
    if (result > 0) {
        std::lock_guard lock(record.listLock);
        record.fileNames = std::move(paths);
    }
    return result;
}

int SetSingleFile(LogFile& record, const std::string& path) {
    std::lock_guard lock(record.listLock);
    record.fileNames.assign(1, path);
    return 1;
}

int ReplaceFileName(LogFile& record, int index, const std::string& path) {
    std::lock_guard lock(record.listLock);
    if (index < 0 || index >= static_cast<int>(record.fileNames.size())) return 0;
    record.fileNames[static_cast<std::size_t>(index)] = path;
    return 1;
}

void ClearFileList(LogFile& record) {
    std::lock_guard lock(record.listLock);
    record.fileNames.clear();
}

std::vector<std::string> FileNames(LogFile& record) {
    std::lock_guard lock(record.listLock);
    // The copy is complete before the lock is released.
    return record.fileNames;
}

}  // namespace logging
