// A spectrometer that looks at the device simulator's LEDs: every LED lit in
// the simulator's state file (QNL_LED_STATE_FILE, one "<name> <power>" line per
// LED, written by qnl-devsim) shows as a peak at the wavelength its name gives,
// as high as its power and the integration time make it, on top of a dark
// offset with noise. Averaging lowers the noise, the box width smooths, and an
// acquisition takes as long as its integrations would.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accessories/spectrometer_api.h"

namespace {

constexpr int kPixels = 1024;
constexpr double kFirstNm = 200.0;
constexpr double kLastNm = 850.0;
constexpr double kFullPower = 4095.0;
constexpr double kPeakCountsPer100Ms = 30000.0;  // a fully driven LED at 100 ms
constexpr double kPeakWidthNm = 18.0;            // full width at half maximum
constexpr double kDarkOffset = 900.0;
constexpr double kDarkNoise = 14.0;
constexpr double kSaturation = 65535.0;
constexpr double kNonlinearity = 2.5e-6;  // relative loss per count without correction
constexpr int kLongestAcquisitionMs = 10000;

struct Settings {
    int dark = 1;
    int scans = 1;
    int nonlinearity = 1;
    int integrationUs = 100000;
    int boxWidth = 0;
};

struct Led {
    double peakNm = 0;
    double power = 0;
};

std::mutex g_lock;
bool g_open = false;
Settings g_settings;
std::mt19937 g_random(20240611u);
std::vector<double> g_wavelengths;
std::vector<double> g_values;
bool g_lent = false;  // arrays handed out and not yet given back

std::vector<Led> ReadLeds() {
    std::vector<Led> leds;
    const char* path = std::getenv("QNL_LED_STATE_FILE");
    if (!path || !*path) return leds;
    std::ifstream in(path);
    std::string line;
    for (int index = 0; std::getline(in, line); ++index) {
        std::istringstream fields(line);
        std::string name;
        double power = 0;
        if (!(fields >> name >> power)) continue;
        char* end = nullptr;
        double nm = std::strtod(name.c_str(), &end);
        // A name that is no wavelength gets one of its own in the visible.
        if (end == name.c_str() || nm < kFirstNm || nm > kLastNm) nm = 405.0 + 125.0 * index;
        leds.push_back({nm, std::clamp(power, 0.0, kFullPower)});
    }
    return leds;
}

double Light(const std::vector<Led>& leds, double nm, double integrationMs) {
    const double sigma = kPeakWidthNm / 2.3548;
    double counts = 0;
    for (const Led& led : leds) {
        const double d = (nm - led.peakNm) / sigma;
        counts += kPeakCountsPer100Ms * (led.power / kFullPower) * (integrationMs / 100.0) *
                  std::exp(-0.5 * d * d);
    }
    return counts;
}

void Smooth(std::vector<double>& values, int halfWidth) {
    if (halfWidth <= 0) return;
    const std::vector<double> raw = values;
    const int n = static_cast<int>(raw.size());
    for (int i = 0; i < n; ++i) {
        const int from = std::max(0, i - halfWidth), to = std::min(n - 1, i + halfWidth);
        double sum = 0;
        for (int k = from; k <= to; ++k) sum += raw[static_cast<std::size_t>(k)];
        values[static_cast<std::size_t>(i)] = sum / (to - from + 1);
    }
}

}  // namespace

extern "C" {

int SpectrumWork_INIT(void) {
    std::lock_guard lock(g_lock);
    g_settings = Settings{};
    return 1;
}

int SpectrumWork_Open(void) {
    std::lock_guard lock(g_lock);
    g_open = true;
    return 1;
}

int SpectrumWork_Close(void) {
    std::lock_guard lock(g_lock);
    g_open = false;
    return 1;
}

int SpectrumWork_SpectrumInit(int darkCorrection, int scansToAverage, int nonlinearityCorrection,
                              int integrationMicroseconds, int boxWidth) {
    std::lock_guard lock(g_lock);
    if (!g_open) return 0;
    g_settings.dark = darkCorrection != 0;
    g_settings.scans = std::clamp(scansToAverage, 1, 1000);
    g_settings.nonlinearity = nonlinearityCorrection != 0;
    // The detector cannot integrate for less than a millisecond.
    g_settings.integrationUs = std::clamp(integrationMicroseconds, 1000, 10000000);
    g_settings.boxWidth = std::clamp(boxWidth, 0, 50);
    return integrationMicroseconds >= 1000 ? 1 : 0;
}

int SpectrumWork_GetSpectrum(void) {
    Settings s;
    {
        std::lock_guard lock(g_lock);
        if (!g_open || g_lent) return 0;
        s = g_settings;
    }
    const double integrationMs = s.integrationUs / 1000.0;
    const int takesMs =
        std::min(kLongestAcquisitionMs, static_cast<int>(integrationMs * s.scans + 0.5));
    std::this_thread::sleep_for(std::chrono::milliseconds(takesMs));

    const std::vector<Led> leds = ReadLeds();
    std::lock_guard lock(g_lock);
    g_wavelengths.resize(kPixels);
    g_values.resize(kPixels);
    std::normal_distribution<double> noise(0.0, kDarkNoise / std::sqrt(double(s.scans)));
    for (int i = 0; i < kPixels; ++i) {
        const double nm = kFirstNm + (kLastNm - kFirstNm) * i / (kPixels - 1);
        double signal = Light(leds, nm, integrationMs);
        if (!s.nonlinearity) signal *= 1.0 - kNonlinearity * signal;
        double counts = std::min(kSaturation, kDarkOffset + signal + noise(g_random));
        if (s.dark) counts -= kDarkOffset;
        g_wavelengths[static_cast<std::size_t>(i)] = nm;
        g_values[static_cast<std::size_t>(i)] = counts;
    }
    Smooth(g_values, s.boxWidth);
    return 1;
}

int SpectrumWork_GetScannedGraph(double** wavelengths, double** values, int* count) {
    std::lock_guard lock(g_lock);
    if (!wavelengths || !values || !count) return 0;
    if (g_values.empty()) {
        *wavelengths = nullptr;
        *values = nullptr;
        *count = 0;
        return 0;
    }
    g_lent = true;
    *wavelengths = g_wavelengths.data();
    *values = g_values.data();
    *count = static_cast<int>(g_values.size());
    return 1;
}

int SpectrumWork_FreeGraph(void) {
    std::lock_guard lock(g_lock);
    g_lent = false;
    g_wavelengths.clear();
    g_values.clear();
    return 1;
}

}  // extern "C"
