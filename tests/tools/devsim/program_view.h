// How the program takes values out of reply lines (the field layouts of its
// display entries, the splitters it uses on identification, names and sensor
// readings), restated here so that the tests check every simulator reply
// against the reading the program will make of it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace programview {

// Fixed fields of `width` characters: field i is characters width*i + 1 to
// width*i + width - 1, or to the end of a shorter line.
inline std::string fixedField(std::string_view line, int index, int width = 6) {
    const std::size_t from = static_cast<std::size_t>(width * index + 1);
    if (from >= line.size()) return {};
    return std::string(line.substr(from, static_cast<std::size_t>(width - 1)));
}

// Selector digit: only when character 1 is the digit; the text from 2, or
// from 3 when character 2 is ",".
inline std::optional<std::string> selectorField(std::string_view line, int digit) {
    if (line.size() < 2 || line[1] != static_cast<char>('0' + digit)) return std::nullopt;
    const std::size_t from = line.size() > 2 && line[2] == ',' ? 3 : 2;
    return std::string(line.substr(std::min(from, line.size())));
}

// The text from a position to the end.
inline std::string offsetField(std::string_view line, std::size_t position) {
    return position >= line.size() ? std::string() : std::string(line.substr(position));
}

// Comma fields: field 0 from character 1 to the first ",", field i after the
// i-th ",".
inline std::string commaField(std::string_view line, int index) {
    std::size_t start = 1;
    for (int i = 0; i < index; ++i) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    const std::size_t end = line.find(',', start);
    return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// Reply-prefix entries: the prefix must stand at character 1.
inline std::optional<std::string> prefixOffset(std::string_view line, std::string_view prefix,
                                               std::size_t offset) {
    if (line.find(prefix) != 1) return std::nullopt;
    return offsetField(line, 1 + prefix.size() + offset);
}
inline std::optional<std::string> prefixComma(std::string_view line, std::string_view prefix,
                                              int index) {
    if (line.find(prefix) != 1) return std::nullopt;
    std::size_t start = 1 + prefix.size();
    for (int i = 0; i < index; ++i) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return std::string();
        start = comma + 1;
    }
    const std::size_t end = line.find(',', start);
    return std::string(line.substr(start, end == std::string_view::npos ? end : end - start))
        .substr(0, 19);
}

// The numeric splitter: the text before the first separator is never read.
inline std::vector<long> numbersAfterFirst(std::string_view text, char separator) {
    std::vector<long> out;
    std::size_t pos = text.find(separator);
    if (pos == std::string_view::npos) {
        if (!text.empty()) out.push_back(std::atol(std::string(text).c_str()));
        return out;
    }
    while (pos != std::string_view::npos) {
        const std::size_t next = text.find(separator, pos + 1);
        const std::string_view field = text.substr(
            pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        if (next != std::string_view::npos || !field.empty())
            out.push_back(std::atol(std::string(field).c_str()));
        pos = next;
    }
    return out;
}

// The channel count of an identification line: the second number after "_".
inline int channelCount(std::string_view line) {
    const auto numbers = numbersAfterFirst(line, '_');
    return numbers.size() >= 2 ? static_cast<int>(numbers[1]) : -1;
}

// LED names of an "S" reply: the letter becomes ",", names are cut between
// the positions after each ",".
inline std::vector<std::string> labelNames(std::string line) {
    line[0] = ',';
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == ',') positions.push_back(i + 1);
    if (positions.empty() || positions.back() != line.size()) positions.push_back(line.size());
    std::vector<std::string> names;
    for (std::size_t k = 0; k + 1 < positions.size(); ++k)
        names.push_back(line.substr(positions[k], positions[k + 1] - positions[k] - 1));
    return names;
}

// The value of a "B" state or an ALL template: the third character, or the
// fourth when the third is ",".
inline int stateValue(std::string_view line) {
    if (line.size() < 3) return -1;
    const char c = line[2] == ',' ? (line.size() > 3 ? line[3] : 0) : line[2];
    return c - '0';
}

inline bool isNumeric(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

inline long asInt(const std::string& text) {
    return std::atol(text.c_str());
}
inline double asReal(const std::string& text) {
    return std::atof(text.c_str());
}

}  // namespace programview
