// libFuzzer entry: two spectrum files, read as the two-column reader reads
// them, through every arithmetic button. No operation may fail, and nothing
// drawn or written may hold a value the writer prints as "nan" or "inf": the
// corrected copies are read back as spectra, the saved series by the operator.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accessories/spectrum_math.h"
#include "logging/file_formats.h"

namespace {

// Digits, signs, points, commas and line ends, every field a number.
void CheckWritten(std::string_view text) {
    bool fieldHasDigit = false;
    for (char c : text) {
        if (c == ',' || c == '\n') {
            if (!fieldHasDigit) std::abort();
            fieldHasDigit = false;
        } else if (c >= '0' && c <= '9') {
            fieldHasDigit = true;
        } else if (c != '.' && c != '-' && c != ' ') {
            std::abort();
        }
    }
}

void CheckFinite(std::span<const double> values) {
    for (double v : values)
        if (!std::isfinite(v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the window; the rest is two spectra split at
    // the first zero byte (which no file the reader accepts holds).
    const int wavelength = 200 + data[0] * 2;
    const int width = static_cast<int8_t>(data[1]) * 4;
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t split = input.find('\0');
    std::map<std::string, std::string> files;
    files["a_0.csv"] = std::string(input.substr(0, split));
    files["b_1.csv"] = split == std::string_view::npos ? "" : std::string(input.substr(split + 1));
    files["b_0.csv"] = files["b_1.csv"];
    files["a_1.csv"] = files["a_0.csv"];
    std::vector<std::string> chosen = {"a_0.csv", "b_1.csv", "missing.csv"};

    accessories::SpectrumArithmetic record;
    accessories::ArithmeticServices& s = record.services;
    s.readSpectrum = [&](const std::string& path, std::vector<double>& x, std::vector<double>& y,
                         int lower, int upper, std::string& problem) {
        const auto file = files.find(path);
        int count = 0;
        if (file == files.end() ||
            logging::logfmt::ParseTwoColumn(file->second, x, y, count, lower, upper) != 1) {
            problem = "cannot be read";
            return false;
        }
        if (x.size() != static_cast<std::size_t>(count) || y.size() != x.size()) std::abort();
        return true;
    };
    s.writeSpectrum = [&](const std::string& path, std::span<const double> x,
                          std::span<const double> y) {
        std::string text = logging::logfmt::TwoColumnText(x, y, 0, 0);
        CheckWritten(text);
        files[path] = std::move(text);
        return true;
    };
    s.writeColumns = [&](const std::string&, std::span<const double> x,
                         std::span<const std::vector<double>> columns, int count) {
        CheckWritten(logging::logfmt::MultiColumnText(x, columns, count, 0, 0));
        return true;
    };
    s.chosenFiles = [&] { return chosen; };
    s.replaceChosenFile = [&](int index, const std::string& path) {
        chosen.at(static_cast<std::size_t>(index)) = path;
    };
    s.lastRunFiles = [] {
        return std::vector<std::string>{"a_0.csv", "b_1.csv", "b_0.csv", "a_1.csv", "gone_0.csv"};
    };
    s.plot = [](std::span<const double> x, std::span<const double> y, int, int, double, double) {
        if (x.size() != y.size()) std::abort();
        CheckFinite(x);
        CheckFinite(y);
    };
    s.message = [](const std::string& title, const std::string& text) {
        if (title.empty() || text.empty()) std::abort();
    };
    s.chooseSaveFile = [](const std::string&) { return std::string("series.csv"); };

    // The series from the run, then from the chosen files as they are and
    // after the baseline correction, each divided and saved.
    for (bool lastRun : {true, false}) {
        accessories::CalculatePower(record, 0, wavelength, width, lastRun);
        accessories::CalculatePower(record, 1, wavelength, width, lastRun);
        accessories::DivideRows(record);
        accessories::SaveArithmetic(record, "DATA/");
    }
    accessories::FitToZero(record);
    accessories::CalculatePower(record, 0, wavelength, width, false);
    accessories::CalculatePower(record, 1, wavelength, width, false);
    accessories::DivideRows(record);
    accessories::SaveArithmetic(record, "DATA/");
    for (const auto& row : record.rows) {
        CheckFinite(row.x);
        CheckFinite(row.y);
    }
    return 0;
}
