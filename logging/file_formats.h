// The text formats of the log module as pure functions over text, shared by
// the file operations, the fuzz targets and the benchmarks.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reply.h"
#include "logging/logging.h"

namespace logging {

namespace logfmt {

// printf's "%<width>.<precision>f", independent of the C locale: the GUI
// toolkit may switch LC_NUMERIC to one with a decimal comma, which would
// break every comma-separated file.
void AppendFixed(std::string& out, double value, int precision, int width = 0);

// The log line for one "D" reply, CR LF included, appended to `out`: the text
// of each field of `fields` as it came, a field beyond the line left out.
// `now` and `start` are seconds; the clock text is "%H:%M:%S" of `now`.
void AppendLogLine(std::string& out, const engine::Reply& reply, std::span<const int> fields,
                   bool withTime, double now, double start);

// Readers over a whole file's text; same results as the file readers. A text
// of kShortestDataText bytes or fewer (after an editor's UTF-8 byte-order
// mark) gives -1. Numbers that are not finite ("nan", "inf") do not parse.
inline constexpr std::size_t kShortestDataText = 5;
int ParseTwoColumn(std::string_view text, std::vector<double>& x, std::vector<double>& y,
                   int& count, int lower, int upper);
int ParseMultiColumn(std::string_view text, std::vector<std::vector<float>>& columns,
                     int columnCount, int& count, int lower, int upper, int headerKind);

// Writers' text.
std::string TwoColumnText(std::span<const double> x, std::span<const double> y, int lower,
                          int upper);
std::string MultiColumnText(std::span<const double> x, std::span<const std::vector<double>> columns,
                            int count, int lower, int upper);

// Files: read and write, created when missing. OpenKeep keeps the content
// (positioned at the start), OpenEmpty removes it.
FileHandle OpenKeep(const std::string& path);
FileHandle OpenEmpty(const std::string& path);
// One write of the whole text, flushed; false on failure.
bool WriteAll(std::FILE* file, std::string_view text);

}  // namespace logfmt

}  // namespace logging
