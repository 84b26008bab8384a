// The names, files and waits of a spectrometer run: plain functions of their
// inputs, so the run itself only strings them together.
#include <cstdio>
#include <filesystem>

#include "accessories/spectra.h"

namespace accessories {

namespace {

constexpr int kMsPerSecond = 1000;

// Runs snprintf twice, first with no buffer to measure the text, then to fill it; a failed or
// empty result gives an empty string. Strings must come in as c_str(), since the values pass
// through C varargs.
std::string Printed(const char* format, auto... values) {
    const int size = std::snprintf(nullptr, 0, format, values...);
    if (size <= 0) return {};
    // One byte more than the text, for the terminating null snprintf writes; the resize below
    // drops it.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace

// Strips trailing spaces only. An empty result is not refused here, so PrepareFolder tests for
// that itself.
std::string CleanPrefix(const std::string& prefix, bool& refused) {
    std::string clean = prefix;
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    // The prefix names one folder inside the data folder and nothing else.
    refused = clean.find_first_of("/\\") != std::string::npos || clean == "." || clean == ".." ||
              std::filesystem::path(clean).is_absolute();
    return clean;
}

std::string FileBase(const std::string& dataFolder, const std::string& prefix) {
    return dataFolder + "/" + prefix + "/" + prefix;
}

std::string ParameterFileName(const std::string& base, int runCounter, unsigned rawtime) {
    return Printed("%s_%05d_%u.txt", base.c_str(), runCounter, rawtime);
}

// Interleaves the LEDs, even for LED 0 and odd for LED 1: LED 1 in cycle 2 gives 5. Unique only
// while there are two LEDs.
int PlotIndex(int led, int cycle) {
    return led + 2 * cycle;
}

std::string SpectrumFileName(const std::string& base, int runCounter, unsigned rawtime, int led,
                             int cycle) {
    return Printed("%s_%05d_%u_%d_%d.csv", base.c_str(), runCounter, rawtime, PlotIndex(led, cycle),
                   led);
}

// Each settings row must follow the order of kKeys, as PerformRun fills it; the integration time
// is in milliseconds here.
std::string ParameterText(const std::array<std::array<int, 5>, kSpectrumLeds>& settings,
                          const std::array<int, kSpectrumLeds>& powers) {
    static constexpr std::array<const char*, 5> kKeys = {"Dark", "ScanAvg", "Detect",
                                                         "Integration Time", "Box Width"};
    std::string text;
    for (int led = 0; led < kSpectrumLeds; ++led) {
        const auto& values = settings[static_cast<std::size_t>(led)];
        for (std::size_t k = 0; k < kKeys.size(); ++k)
            text += Printed("%s_%d=%d\n", kKeys[k], led, values[k]);
        text += Printed("%s_%d=%d\n", "POWER", led, powers[static_cast<std::size_t>(led)]);
    }
    return text;
}

// One integration more than the scans averaged: 4 scans of 100 ms give 500 ms.
int SettlingMs(int scansToAverage, int integrationMs) {
    return (scansToAverage + 1) * integrationMs;
}

// The waits add up to a positive remainder: 2500 gives {1000, 1}, {1000, 0}, {500, 0}. CountDown
// shows each number after its wait, so the display ends at 0.
std::vector<WaitStep> WaitSteps(int remainingMs) {
    std::vector<WaitStep> steps;
    while (remainingMs > kMsPerSecond) {
        remainingMs -= kMsPerSecond;
        steps.push_back({kMsPerSecond, remainingMs / kMsPerSecond});
    }
    // A cycle that took longer than the interval starts the next one at once.
    steps.push_back({remainingMs > 0 ? remainingMs : 0, 0});
    return steps;
}

}  // namespace accessories
