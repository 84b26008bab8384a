// Data files (two- and multi-column), text lines and the control dump.
#include <cstdio>

#include "core/helpers.h"
#include "core/text_file.h"
#include "logging/file_formats.h"
#include "logging/log_internal.h"
#include "logging/logging.h"
#include "panels/toolkit.h"

namespace logging {

namespace {

// Moves columns of numbers, single text lines and a panel's control values between memory and
// files. The layout of data files is left to logfmt; the functions here open a file, pass its text
// on as a whole and report 1 or -1, except that the control dump answers 1 in every case. Both
// readers hand whatever ReadDataText delivers to a parser, and use the read fault only to word the
// reason given to the caller.
int WriteFile(const std::string& path, const std::string& text) {
    FileHandle file = logfmt::OpenEmpty(path);
    if (!file) return -1;
    const bool written = logfmt::WriteAll(file.get(), text);
    // The close comes first in the expression so that it also runs after a failed write. It is
    // checked because buffered data can fail as late as this, and release() keeps FileCloser from
    // closing the file a second time.
    return std::fclose(file.release()) == 0 && written ? 1 : -1;
}

// A control's value as the engine shows values as text: whole numbers "%d",
// reals "%.2lf", texts as they are; nothing for controls without a value.
std::string ValueText(int panel, int control) {
    // The type selects which kind of variable GetCtrlVal fills: long long, double or string.
    const auto type =
        static_cast<tk::ValueType>(tk::GetCtrlAttrInt(panel, control, tk::Attr::DataType));
    std::string text;
    switch (type) {
        case tk::ValueType::Int:
        case tk::ValueType::UShort:
        case tk::ValueType::UInt: {
            long long value = 0;
            // A failed read leaves the text empty, so the dump shows the label with nothing after
            // it.
            if (tk::GetCtrlVal(panel, control, value) >= 0) text = std::to_string(value);
            break;
        }
        case tk::ValueType::Float:
        case tk::ValueType::Double: {
            double value = 0;
            if (tk::GetCtrlVal(panel, control, value) >= 0) logfmt::AppendFixed(text, value, 2);
            break;
        }
        case tk::ValueType::Text:
            if (tk::GetCtrlVal(panel, control, text) < 0) text.clear();
            break;
        case tk::ValueType::None:
            break;
    }
    return text;
}

// A spectrum of 2048 points is about 30 kB; 16 MB holds a million points,
// more than a graph can show usefully.
constexpr std::size_t kLargestDataFile = 16 * 1024 * 1024;

// The file's text, or empty text and why.
std::string ReadDataText(const std::string& path, std::string& text) {
    core::TextFile file = core::ReadTextFile(path, kLargestDataFile);
    text = std::move(file.text);
    return core::FaultText(file.fault, kLargestDataFile);
}

// Why the readers refused a text they could read.
std::string RefusalOf(std::string_view text) {
    // The parsers drop the same mark before measuring, so both judge the same length: a mark
    // followed by "12\n" counts as 3 bytes.
    text = core::WithoutByteOrderMark(text);
    if (text.empty()) return "is empty";
    // Empty text would pass this test too, hence the earlier check.
    if (text.size() <= logfmt::kShortestDataText) return "is too short for a data file";
    // With the length ruled out, an unreadable header is the only other reason for which the
    // parsers return -1.
    return "has no number of lines in its first line";
}

}  // namespace

// The bounds apply to x, and a bound of 0 or less is off: 0 and 0 write every pair.
int WriteTwoColumnFile(LogFile&, std::span<const double> x, std::span<const double> y,
                       const std::string& path, int lower, int upper) {
    return WriteFile(path, logfmt::TwoColumnText(x, y, lower, upper));
}

int WriteMultiColumnFile(LogFile&, std::span<const double> x,
                         std::span<const std::vector<double>> columns, int count,
                         const std::string& path, int lower, int upper) {
    // Leaving before the file is opened keeps an existing file's content.
    if (columns.empty()) return -1;
    return WriteFile(path, logfmt::MultiColumnText(x, columns, count, lower, upper));
}

// A result of 1 can come with count 0, when no line lies within the bounds. On -1 both vectors are
// empty.
int ReadTwoColumnFile(LogFile&, const std::string& path, std::vector<double>& x,
                      std::vector<double>& y, int& count, int lower, int upper,
                      std::string* problem) {
    std::string text;
    const std::string fault = ReadDataText(path, text);
    const int result = logfmt::ParseTwoColumn(text, x, y, count, lower, upper);
    // The read fault takes precedence, since the text of a failed read says little about the file
    // itself.
    if (result != 1 && problem) *problem = fault.empty() ? RefusalOf(text) : fault;
    return result;
}

// With headerKind 1 the first line "4,100" allows up to 400 data lines; otherwise it allows 4.
int ReadMultiColumnFile(LogFile&, const std::string& path, std::vector<std::vector<float>>& columns,
                        int columnCount, int& count, int lower, int upper, int headerKind,
                        std::string* problem) {
    std::string text;
    const std::string fault = ReadDataText(path, text);
    const int result =
        logfmt::ParseMultiColumn(text, columns, columnCount, count, lower, upper, headerKind);
    if (result != 1 && problem) *problem = fault.empty() ? RefusalOf(text) : fault;
    return result;
}

int WriteTextLine(LogFile&, std::string_view text, std::FILE* file, LineStyle style) {
    if (!file) return -1;
    std::string line;
    if (style == LineStyle::Stamped) {
        line = core::DateTimeText(0);
        line += ',';
    }
    line += text;
    // Exact text gets neither stamp nor line end, so the caller can build a line from several
    // calls.
    if (style != LineStyle::Exact) line += "\r\n";
    logfmt::WriteAll(file, line);
    return 1;
}

int AppendTextLine(LogFile& record, std::string_view text, const std::string& path, LineStyle style,
                   Placement where) {
    FileHandle file = logfmt::OpenKeep(path);
    if (!file) return -1;
    // OpenKeep does not truncate, so OverStart replaces only as many bytes as the line has: "abc"
    // with CR LF covers the first five, and the rest stays.
    std::fseek(file.get(), 0, where == Placement::OverStart ? SEEK_SET : SEEK_END);
    return WriteTextLine(record, text, file.get(), style);
}

int WriteControlsText(int panel, Placement where) {
    std::string path;
    const bool over = where == Placement::OverStart;
    const auto dialog = over ? tk::FileDialog::Save : tk::FileDialog::Append;
    // A cancelled dialog ends like a finished dump, with 1.
    if (logint::ChooseFile("*.txt", "New log file", path, dialog) <= 0) return 1;
    FileHandle file = logfmt::OpenKeep(path);
    if (!file) return 1;
    std::fseek(file.get(), 0, over ? SEEK_SET : SEEK_END);
    static const std::string stars(72, '*');
    std::string text;
    for (int control : tk::ControlIds(panel)) {
        text += tk::GetCtrlAttrText(panel, control, tk::Attr::LabelText);
        text += " : ";
        text += ValueText(panel, control);
        text += "\r\n";
        text += stars;
        text += "\r\n";
    }
    logfmt::WriteAll(file.get(), text);
    return 1;
}

int SaveControlsHandler(int panel, int, int event, void*, int, int) {
    if (event == tk::EVENT_COMMIT) WriteControlsText(panel, Placement::AtEnd);
    return 0;
}

}  // namespace logging
