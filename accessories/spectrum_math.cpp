// The arithmetic itself, over arrays and names: no files, no panels.
#include <algorithm>
#include <cstddef>

#include "accessories/spectrum_math.h"

namespace accessories {

// Computes over plain arrays and names without keeping any state, so each function can be called
// alone and in any order. Baseline and WindowSum pair x with y up to the shorter length and stop
// at the first wavelength above their window, which suits ascending wavelengths.
std::optional<double> Baseline(std::span<const double> x, std::span<const double> y) {
    double sum = 0;
    int count = 0;
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] > kBaselineHighest) break;
        if (x[i] < kBaselineLowest) continue;
        sum += y[i];
        ++count;
    }
    // Without a point in the window there is nothing to take the mean of.
    if (count == 0) return std::nullopt;
    return sum / count;
}

std::string BaselineFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t nameLength = path.size() - nameStart;
    // "d/a.csv" is split at 3 and gives "d/aBK.csv"; "d/abc" has under four characters in its name
    // and gives "d/BKabc".
    const std::size_t at = nameLength >= 4 ? path.size() - 4 : nameStart;
    return path.substr(0, at) + "BK" + path.substr(at);
}

double WindowSum(std::span<const double> x, std::span<const double> y, int wavelength, int width) {
    // Width 5 at 450 gives 448 to 452, both ends included; width 0 or 1 leaves only points exactly
    // at the wavelength.
    const int half = width / 2;
    const double from = wavelength - half;
    const double to = wavelength + half;
    double sum = 0;
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] > to) break;
        if (x[i] >= from) sum += y[i];
    }
    return sum;
}

std::vector<std::string> RunFilesOfLed(const std::vector<std::string>& files, int row) {
    // Excludes the other LED's names, so a file with neither ending is kept for both rows.
    const std::string other = row == 0 ? "_1.csv" : "_0.csv";
    std::vector<std::string> kept;
    for (const std::string& f : files)
        if (f.find(other) == std::string::npos) kept.push_back(f);
    return kept;
}

}  // namespace accessories
