#include "logging/file_formats.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>

#include "core/helpers.h"
#include "core/text_file.h"

namespace logging {

void FileCloser::operator()(std::FILE* file) const {
    if (file) std::fclose(file);
}

namespace logfmt {
namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void SkipSpace(std::string_view text, std::size_t& i) {
    while (i < text.size() && IsSpace(text[i])) ++i;
}

// scanf's "%d": blanks, a sign, digits. Values beyond int are clamped instead
// of left undefined.
bool ScanInt(std::string_view text, std::size_t& i, long long& value) {
    SkipSpace(text, i);
    std::size_t j = i;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    const std::size_t digits = j;
    long long v = 0;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
        v = std::min<long long>(v * 10 + (text[j] - '0'), 1LL + INT_MAX);
    if (j == digits) return false;
    i = j;
    value = std::clamp<long long>(negative ? -v : v, INT_MIN, INT_MAX);
    return true;
}

// scanf's "%f" in single precision, always with a decimal point.
bool ScanFloat(std::string_view text, std::size_t& i, float& value) {
    SkipSpace(text, i);
    std::size_t j = i;
    if (j < text.size() && text[j] == '+') {
        ++j;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) return false;
    }
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data() + j, text.data() + text.size(), v);
    // A curve point "nan" or "inf" would reach the graphs and the arithmetic.
    if (ec != std::errc() || !std::isfinite(v)) return false;
    i = static_cast<std::size_t>(end - text.data());
    value = v;
    return true;
}

// The header line: the count N of the data lines that follow.
bool ScanHeader(std::string_view head, int headerKind, long long& lines) {
    std::size_t i = 0;
    long long first = 0;
    if (!ScanInt(head, i, first)) return false;
    if (headerKind != 1) {
        lines = first;
        return true;
    }
    // "rows,points,..." describes rows x points lines; a missing second
    // number counts as 0.
    long long second = 0;
    if (i < head.size() && head[i] == ',') {
        ++i;
        if (!ScanInt(head, i, second)) second = 0;
    }
    lines = first * second;
    return true;
}

// Splits off the line at `pos`: the line's text, and whether a line end
// follows it. Advances `pos` past the line end.
std::string_view NextLine(std::string_view text, std::size_t& pos, bool& ended) {
    const std::size_t end = text.find('\n', pos);
    ended = end != std::string_view::npos;
    std::string_view line = text.substr(pos, ended ? end - pos : std::string_view::npos);
    pos = ended ? end + 1 : text.size();
    return line;
}

bool OutOfBounds(double x, int lower, int upper) {
    return (lower > 0 && x < lower) || (upper > 0 && x > upper);
}

}  // namespace

void AppendFixed(std::string& out, double value, int precision, int width) {
    // Wide enough for the largest double in fixed notation.
    char text[400];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    const std::size_t length = ec == std::errc() ? static_cast<std::size_t>(end - text) : 0;
    if (static_cast<int>(length) < width) out.append(static_cast<std::size_t>(width) - length, ' ');
    out.append(text, length);
}

void AppendLogLine(std::string& out, const engine::Reply& reply, std::span<const int> fields,
                   bool withTime, double now, double start) {
    if (withTime) {
        out += core::DateTimeText(now).substr(0, 8);
        out += ',';
        AppendFixed(out, now - start, 0);
        out += ',';
    }
    for (std::size_t e = 0; e < fields.size(); ++e) {
        if (fields[e] < 0) continue;
        const auto k = static_cast<std::size_t>(fields[e]);
        if (k >= reply.fieldCount()) continue;
        out.append(reply.text(k));
        if (e + 1 < fields.size()) out += ',';
    }
    out += "\r\n";
}

int ParseTwoColumn(std::string_view text, std::vector<double>& x, std::vector<double>& y,
                   int& count, int lower, int upper) {
    x.clear();
    y.clear();
    count = 0;
    text = core::WithoutByteOrderMark(text);
    if (text.size() <= kShortestDataText) return -1;
    std::size_t pos = 0;
    bool ended = false;
    long long lines = 0;
    if (!ScanHeader(NextLine(text, pos, ended), 0, lines)) return -1;
    // A line that does not parse repeats the previous pair.
    float xf = 0, yf = 0;
    while (count < lines && pos < text.size()) {
        const std::string_view line = NextLine(text, pos, ended);
        std::size_t i = 0;
        float v = 0;
        if (ScanFloat(line, i, v)) {
            xf = v;
            if (i < line.size() && line[i] == ',' && ScanFloat(line, ++i, v)) yf = v;
        }
        // A last line without its line end is not counted.
        if (!ended) break;
        if (OutOfBounds(xf, lower, upper)) continue;
        x.push_back(xf);
        y.push_back(yf);
        ++count;
    }
    return 1;
}

int ParseMultiColumn(std::string_view text, std::vector<std::vector<float>>& columns,
                     int columnCount, int& count, int lower, int upper, int headerKind) {
    columns.assign(static_cast<std::size_t>(std::max(columnCount, 0)), {});
    count = 0;
    text = core::WithoutByteOrderMark(text);
    if (text.size() <= kShortestDataText) return -1;
    std::size_t pos = 0;
    bool ended = false;
    long long lines = 0;
    if (!ScanHeader(NextLine(text, pos, ended), headerKind, lines)) return -1;
    core::SplitResult values;
    std::string token;
    // The first value decides the bounds even without columns.
    const auto wanted = static_cast<std::size_t>(std::max(columnCount, 1));
    while (count < lines && pos < text.size()) {
        const std::string_view line = NextLine(text, pos, ended);
        std::size_t from = 0;
        SkipSpace(line, from);
        std::size_t to = from;
        while (to < line.size() && !IsSpace(line[to])) ++to;
        // Only the values stored are split (and one more, so that an empty
        // last one still reads 0): a long line costs no more than a short one.
        std::size_t commas = 0;
        for (std::size_t c = from; c < to; ++c) {
            if (line[c] == ',' && ++commas > wanted) {
                to = c;
                break;
            }
        }
        // The comma in front makes every value of the token a number field.
        token.assign(1, ',');
        token.append(line.substr(from, to - from));
        core::SplitNumbers(values, token, ',', core::kSplitNumbers);
        if (!ended) break;
        if (OutOfBounds(values.value(0), lower, upper)) continue;
        for (std::size_t c = 0; c < columns.size(); ++c)
            columns[c].push_back(static_cast<float>(values.value(static_cast<int>(c))));
        ++count;
    }
    return 1;
}

std::string TwoColumnText(std::span<const double> x, std::span<const double> y, int lower,
                          int upper) {
    const std::size_t n = std::min(x.size(), y.size());
    std::string out = std::to_string(n) + "\n";
    out.reserve(out.size() + n * 16);
    for (std::size_t i = 0; i < n; ++i) {
        if (OutOfBounds(x[i], lower, upper)) continue;
        AppendFixed(out, x[i], 2, 5);
        out += ',';
        AppendFixed(out, y[i], 2, 1);
        out += '\n';
    }
    return out;
}

std::string MultiColumnText(std::span<const double> x, std::span<const std::vector<double>> columns,
                            int count, int lower, int upper) {
    std::size_t n = std::min(x.size(), static_cast<std::size_t>(std::max(count, 0)));
    for (const auto& column : columns) n = std::min(n, column.size());
    std::string out = std::to_string(n) + "\n";
    for (std::size_t i = 0; i < n; ++i) {
        if (OutOfBounds(x[i], lower, upper)) continue;
        AppendFixed(out, x[i], 2, 5);
        for (const auto& column : columns) {
            out += ',';
            AppendFixed(out, column[i], 2, 1);
        }
        out += '\n';
    }
    return out;
}

FileHandle OpenKeep(const std::string& path) {
    if (path.empty()) return nullptr;
    FileHandle file(std::fopen(path.c_str(), "r+b"));
    if (!file && errno == ENOENT) file.reset(std::fopen(path.c_str(), "w+b"));
    return file;
}

FileHandle OpenEmpty(const std::string& path) {
    if (path.empty()) return nullptr;
    return FileHandle(std::fopen(path.c_str(), "w+b"));
}

bool WriteAll(std::FILE* file, std::string_view text) {
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fflush(file) == 0 && written;
}

}  // namespace logfmt

}  // namespace logging
