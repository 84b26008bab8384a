/*
 * Computes sensor counts from LED settings, gain and head temperature. ledOutput is the common
 * base of the photosensor light and both beams, and it depends on the temperature that advance()
 * moves along, so time has to be advanced before a value is asked for. Noise comes in through
 * reading(), which draws from the shared generator; an extra draw anywhere shifts all later random
 * values.
 */
#include "tools/devsim/sensor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/devsim/beam.h"

namespace devsim {

double Rng::uniform() {
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53
    // and never 1.
    return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

// Box-Muller: two uniform draws give two independent normal values, and the second is kept for the
// next call.
double Rng::normal() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    double u = 0.0;
    // Zero is drawn again because its logarithm is minus infinity.
    do u = uniform();
    while (u <= 0.0);
    const double v = uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    const double a = 2.0 * std::numbers::pi * v;
    spare_ = r * std::sin(a);
    haveSpare_ = true;
    return r * std::cos(a);
}

int Rng::below(int n) {
    if (n <= 1) return 0;
    return static_cast<int>(uniform() * n);
}

double gainMultiplier(int gain) {
    static constexpr double kSteps[] = {1, 2, 4, 8, 48, 96};
    return kSteps[std::clamp(gain, 1, 6) - 1];
}

void SensorModel::advance(double now, double loadFraction) {
    const double dt = now - lastAdvance_;
    if (dt <= 0.0) return;
    lastAdvance_ = now;
    const double target = ambient_ + 12.0 * std::clamp(loadFraction, 0.0, 1.0);
    // The exponential step gives the same result however the interval is split, as long as the
    // load is constant. From 25 degrees at full load, 40 s lead to about 32.6.
    temperature_ += (target - temperature_) * (1.0 - std::exp(-dt / 40.0));
}

double SensorModel::ledOutput(const std::vector<int>& dac) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < dac.size(); ++i) {
        // Later channels are a little less efficient at the sensor.
        const double response = std::max(0.3, 1.0 - 0.05 * static_cast<double>(i));
        sum += std::clamp(dac[i], 0, 4095) / 4095.0 * response;
    }
    // LEDs lose output as the head warms; that drift is what the stabiliser
    // corrects.
    return sum * (1.0 - 0.004 * (temperature_ - 25.0));
}

double SensorModel::light(const std::vector<int>& dac, int gain) const {
    return 3500.0 * ledOutput(dac) * gainMultiplier(gain);
}

long SensorModel::reading(double noiseless, int samples) {
    // Noise grows with the signal and shrinks with averaging: 10000 counts give a sigma of 22, or
    // 11 over 4 samples.
    const double sigma = (2.0 + 0.002 * noiseless) / std::sqrt(std::max(samples, 1));
    const double value = noiseless + 40.0 + sigma * rng_.normal();
    return std::clamp(std::lround(value), 0L, kSensorMax);
}

double SensorModel::beamVisible(double xMm, double yMm, const std::vector<int>& dac,
                                int gain) const {
    const double peak = 300.0 * ledOutput(dac) * gainMultiplier(gain);
    return peak * SpotShape(kVisibleSpot, xMm, yMm);
}

double SensorModel::beamUv(double xMm, double yMm, const std::vector<int>& dac, int gain) const {
    return 75.0 * ledOutput(dac) * gainMultiplier(gain) * SpotShape(kUvSpot, xMm, yMm);
}

}  // namespace devsim
