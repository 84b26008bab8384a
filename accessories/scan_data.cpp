// Scan files and the colour scale: pure functions over text and numbers.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "accessories/map.h"
#include "accessories/scan_grid.h"
#include "core/helpers.h"
#include "core/text_file.h"

namespace accessories {

namespace {

// The smallest record, "0,0,0\n": a header promising more than the text can
// hold is refused before anything is allocated for it.
constexpr long long kShortestRecord = 6;
// A scan of 200 x 200 points is under 1 MB; the bound leaves room for finer
// grids and keeps a wrongly chosen file from filling the memory.
constexpr std::size_t kLargestScanFile = 16 * 1024 * 1024;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The next line of `text` from `pos`, without its line end.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    return line;
}

// Comma-separated numbers at the start of `line`; false when fewer than `count`.
template <typename T>
bool Numbers(std::string_view line, T* out, int count) {
    const char* at = line.data();
    const char* end = line.data() + line.size();
    for (int i = 0; i < count; ++i) {
        while (at < end && IsBlank(*at)) ++at;
        if (at < end && *at == '+') ++at;
        const auto [next, ec] = std::from_chars(at, end, out[i]);
        if (ec != std::errc()) return false;
        at = next;
        while (at < end && IsBlank(*at)) ++at;
        if (i + 1 < count) {
            if (at >= end || *at != ',') return false;
            ++at;
        }
    }
    return true;
}

ScanRead Problem(std::string text) {
    return {std::nullopt, std::move(text)};
}

// A value the grid can hold: finite and within float's range.
bool FitsFloat(double v) {
    return std::isfinite(v) && std::abs(v) <= std::numeric_limits<float>::max();
}

}  // namespace

ScanRead ParseScanText(std::string_view text, double divider) {
    text = core::WithoutByteOrderMark(text);
    std::size_t pos = 0;
    const std::string_view header = NextLine(text, pos);
    long long counts[4] = {0, 0, 0, 0};
    const bool withSizes = Numbers(header, counts, 4);
    if (!withSizes && !Numbers(header, counts, 2)) return Problem("The file is not a scan file.");
    const long long lines = counts[0], points = counts[1];
    // A stopped scan leaves 0000,0000 in the header: there is no grid.
    if (lines <= 0 || points <= 0) return Problem("The scan holds no grid (0 lines or 0 points).");
    if (divider == 0) return Problem("The scale divider is 0.");
    const auto size = static_cast<long long>(text.size());
    if (lines > size || points > size || lines * points > size / kShortestRecord)
        return Problem("The scan file ends before its grid is complete.");
    const long long records = lines * points;
    std::vector<float> xs, ys, zs;
    xs.reserve(static_cast<std::size_t>(records));
    ys.reserve(static_cast<std::size_t>(records));
    zs.reserve(static_cast<std::size_t>(records));
    while (static_cast<long long>(zs.size()) < records && pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        if (line.empty()) continue;
        double v[3];
        if (!Numbers(line, v, 3) || !FitsFloat(v[0]) || !FitsFloat(v[1]) || !FitsFloat(v[2])) {
            // A last record without its line end is one cut short.
            if (pos >= text.size() && !text.ends_with('\n'))
                return Problem("The scan file ends before its grid is complete.");
            return Problem("Record " + std::to_string(zs.size() + 1) + " is not \"x,y,reading\".");
        }
        xs.push_back(static_cast<float>(v[0]));
        ys.push_back(static_cast<float>(v[1]));
        zs.push_back(static_cast<float>(v[2]));
    }
    if (static_cast<long long>(zs.size()) != records)
        return Problem("The scan file ends before its grid is complete.");
    ScanGrid grid;
    grid.x = core::GridCoordinates(xs);
    // The first line's Y values, up to where they start again.
    grid.y =
        core::GridCoordinates(std::span<const float>(ys).first(static_cast<std::size_t>(points)));
    if (static_cast<long long>(grid.x.size()) * static_cast<long long>(grid.y.size()) != records)
        return Problem("The scan file's coordinates do not form a grid.");
    grid.z = std::move(zs);
    grid.marker.resize(grid.z.size());
    for (std::size_t k = 0; k < grid.z.size(); ++k)
        grid.marker[k] = grid.z[k] == kNoReplyValue || grid.z[k] == kSkippedValue;
    if (withSizes && counts[2] >= 0 && counts[3] >= 0) {
        grid.sizeX = static_cast<double>(counts[2]) / 10.0;
        grid.sizeY = static_cast<double>(counts[3]) / 10.0;
    }
    for (std::vector<float>* axis : {&grid.x, &grid.y}) {
        for (float& v : *axis) {
            const double mm = v / divider;
            if (!FitsFloat(mm)) return Problem("The scale divider is too small for the grid.");
            v = static_cast<float>(mm);
        }
    }
    return {std::move(grid), {}};
}

ScanRead ReadScanFile(const std::string& path, double divider) {
    const core::TextFile file = core::ReadTextFile(path, kLargestScanFile);
    if (file.fault != core::FileFault::None)
        return Problem("The file " + core::FaultText(file.fault, kLargestScanFile) + ".");
    return ParseScanText(file.text, divider);
}

ScanSizes SizesOf(const ScanGrid& grid) {
    ScanSizes sizes;
    sizes.sizeX = grid.sizeX;
    sizes.sizeY = grid.sizeY;
    // The coordinates are floats: their last bits are rounded off.
    auto step = [](const std::vector<float>& axis) {
        return axis.size() < 2 ? 0.0 : std::round((axis[1] - axis[0]) * 1e4) / 1e4;
    };
    sizes.stepX = step(grid.x);
    sizes.stepY = step(grid.y);
    return sizes;
}

float FloorOf(const ScanGrid& grid) {
    bool anyMarker = false, anyMeasured = false;
    float lowest = 0;
    for (std::size_t k = 0; k < grid.z.size(); ++k) {
        if (k < grid.marker.size() && grid.marker[k]) {
            anyMarker = true;
        } else if (!anyMeasured || grid.z[k] < lowest) {
            lowest = grid.z[k];
            anyMeasured = true;
        }
    }
    if (!anyMeasured) return 0;
    return anyMarker ? std::min(lowest, 0.0f) : lowest;
}

void PutMarkersOnFloor(ScanGrid& grid) {
    const float floor = FloorOf(grid);
    for (std::size_t k = 0; k < grid.z.size() && k < grid.marker.size(); ++k)
        if (grid.marker[k]) grid.z[k] = floor;
}

int LevelCount(int setting) {
    return setting >= kMinLevels - 1 && setting <= kMaxLevels - 1 ? setting + 1 : kMaxLevels;
}

ColourScale MakeColourScale(int setting, double zmin, double zmax) {
    // Cold to hot; fewer levels drop colours from the middle outwards.
    static const std::array<std::vector<int>, kMaxLevels - kMinLevels + 1> kColours{{
        {0x23009B, 0x3349E3, 0xE34933, 0x9B0023},
        {0x23009B, 0x3349E3, 0xFCA55D, 0xE34933, 0x9B0023},
        {0x23009B, 0x3349E3, 0x5DA5FC, 0xFCA55D, 0xE34933, 0x9B0023},
        {0x23009B, 0x3349E3, 0x5DA5FC, 0xFEEA9F, 0xFCA55D, 0xE34933, 0x9B0023},
        {0x23009B, 0x3349E3, 0x5DA5FC, 0x9FEAFE, 0xFEEA9F, 0xFCA55D, 0xE34933, 0x9B0023},
    }};
    const int c = LevelCount(setting);
    ColourScale scale;
    scale.rgb = kColours[static_cast<std::size_t>(c - kMinLevels)];
    for (int k = 0; k < c; ++k) scale.values.push_back(zmin + k * (zmax - zmin) / (c - 1));
    return scale;
}

int RgbToBgr(int rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace accessories
