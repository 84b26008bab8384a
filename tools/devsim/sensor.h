// The physics behind the numbers the device reports: LED output, a
// photosensor with gain and noise, the head temperature, and the light field
// the XY stage moves the sensor through. Every random number comes from one
// seeded generator, so a run with the same seed and the same commands at the
// same times reports the same values.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace devsim {

class Rng {
  public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    double uniform();  // [0, 1)
    double normal();   // mean 0, deviation 1
    int below(int n);  // 0 .. n-1

  private:
    // The engine's output sequence is fixed by the standard; the
    // distributions are not, so they are computed here.
    std::mt19937_64 engine_;
    bool haveSpare_ = false;
    double spare_ = 0.0;
};

// X1, X2, X4, X8, X48, X96 for gains 1..6 (the panels' gain ring).
double gainMultiplier(int gain);

inline constexpr double kMmPerStep = 0.0175;
inline constexpr long kSensorMax = 65535;

class SensorModel {
  public:
    explicit SensorModel(std::uint64_t seed) : rng_(seed) {}

    void setAmbient(double celsius) { ambient_ = celsius; }
    // The head warms towards ambient + 12 degrees at full load with a 40 s lag.
    void advance(double now, double loadFraction);
    double temperature() const { return temperature_; }

    // What the LEDs put on the photosensor, in counts, before noise.
    double light(const std::vector<int>& dac, int gain) const;
    // A noisy reading of `noiseless`: dark offset, shot-like noise, averaged
    // over `samples`, clipped to the converter's 0..65535.
    long reading(double noiseless, int samples = 1);

    // The light field over the stage (positions in mm from the stage centre):
    // a Gaussian beam, and a narrower UV component beside it.
    double beamVisible(double xMm, double yMm, const std::vector<int>& dac, int gain) const;
    double beamUv(double xMm, double yMm, const std::vector<int>& dac, int gain) const;

    Rng& rng() { return rng_; }

  private:
    double ledOutput(const std::vector<int>& dac) const;

    Rng rng_;
    double ambient_ = 25.0;
    double temperature_ = 25.0;
    double lastAdvance_ = 0.0;
};

}  // namespace devsim
