// Spectrometer runs on the spectrometer panel: the spectra of the light
// source's two LEDs, each corrected by a background taken just before it with
// the LEDs dark, over timed cycles; every spectrum is plotted and saved, and a
// parameter file records the run's settings.
//
// Threads: binding and the start buttons run on the user-interface thread, the
// run on a pool worker, and the engine's input thread tells the worker when
// the LED powers it asked for have gone out (SpectraCommandSent).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "accessories/spectrometer_library.h"
#include "core/helpers.h"
#include "engine/neighbours.h"

namespace engine {
struct Binding;
}

namespace accessories {

inline constexpr int kSpectrumLeds = 2;
// Spectra are plotted and saved between these wavelengths (nm).
inline constexpr int kSpectrumFrom = 250;
inline constexpr int kSpectrumTo = 700;

enum SpectraState : int {
    kNoLibrary = 0,
    kIdle = 1,
    kRunRequested = 2,
    kRunning = 3,
    kWaitingForSend = 4,
};

// The five settings of one LED's acquisitions, as control ids.
struct LedParameterControls {
    int dark = 0;            // SPC_DRK<n>
    int scansToAverage = 0;  // SPC_SCN_AVRG<n>
    int nonlinearity = 0;    // SPC_DTCT<n>
    int integrationMs = 0;   // SPC_INT_TIM<n>
    int boxWidth = 0;        // SPC_BXWDITH<n>
};

// The panel's controls the run reads, found at binding.
struct SpectraControls {
    int panel = 0;
    int start = 0;
    int lastGroup = 0;
    int cycles = 0;
    int prefix = 0;
    int filter = 0;
    int saveFile = 0;
    int interval = 0;
    std::array<LedParameterControls, kSpectrumLeds> leds{};
};

struct Spectrum {
    std::vector<double> wavelengths;
    std::vector<double> values;
};

// What the run needs of the modules beside it (the spectrum graph, the data
// files, the debug console); the composition root fills it.
struct SpectraOutputs {
    std::function<void()> clearGraph;
    // Draws a spectrum as plot `index`, in that plot's colour, trimmed to
    // kSpectrumFrom .. kSpectrumTo.
    std::function<void(std::span<const double> x, std::span<const double> y, int index)> plot;
    // The two-column spectrum file restricted to kSpectrumFrom .. kSpectrumTo;
    // 1, or a negative value when it cannot be written.
    std::function<int(std::span<const double> x, std::span<const double> y,
                      const std::string& path)>
        writeSpectrum;
    // A line on the debug console when it is open.
    std::function<void(const std::string& text)> console;
};

// What the spectrum arithmetic takes from the panel's binding.
struct ArithmeticHooks {
    // Every binding call of a "SPC_" control empties the arithmetic rows.
    std::function<void()> clearRows;
    // "SPC_CALCULATE_0", "SPC_CALCULATE_1", "SPC_LINE_SUB", "SPC_DEVIDE_0_1",
    // "SPC_WRITE_ARIT": the arithmetic installs its handlers.
    std::function<void(int panel, int control, const std::string& name)> takeButton;
};

struct Spectrometer {
    SpectrometerLibrary library;
    // Held around every library call, so closing never meets an acquisition
    // half-way; `closed` says the library may not be called again.
    std::mutex libraryLock;
    bool closed = false;

    std::atomic<bool> workerStarted{false};
    std::atomic<int> state{kNoLibrary};
    std::atomic<int> cycles{1};
    std::atomic<bool> backgroundFlag{false};
    std::atomic<bool> quit{false};
    // "EventSpectra": the engine's send pass signals it while the state is
    // kWaitingForSend; the end of the program does too.
    core::WakeEvent event;
    // The binding of the panel; set again at every rebinding.
    std::atomic<engine::Binding*> binding{nullptr};

    // Guards the controls, the stored backgrounds and the run file list.
    mutable std::mutex lock;
    SpectraControls controls;
    std::array<Spectrum, kSpectrumLeds> backgrounds;
    core::TextList runFiles;

    // The run counter and the run's time stamp (seconds since 1970); the
    // worker's alone once it runs.
    int runCounter = 0;
    unsigned rawtime = 0;

    // Pauses of the run end early at quit.
    std::mutex pauseLock;
    std::condition_variable pauseWake;

    SpectraOutputs outputs;
    ArithmeticHooks arithmetic;
    // Tests replace the run's pauses and clock (milliseconds); null: real ones.
    std::function<void(int ms)> pause;
    std::function<double()> clockMs;
    // Where the library is loaded from; empty: the executable's own folder.
    std::string libraryFolder;
};

// Back to the start state; the library stays loaded.
void InitSpectrometer(Spectrometer& record);

// The binding of every "SPC_" control; the walk does not classify it further.
engine::Handover TakeSpectrometerControl(Spectrometer& record, engine::Binding& binding, int panel,
                                         int control, const std::string& name);
// The engine's send pass is over (input thread).
void SpectraCommandSent(Spectrometer& record);
// The program ends: the worker stops at its next step and leaves any wait.
void StopSpectra(Spectrometer& record);
// Closes the library and the event once the worker cannot use them any more.
void CloseSpectra(Spectrometer& record);
// The spectrum files of the last run, in the order written.
std::vector<std::string> RunFiles(const Spectrometer& record);

// One run, on the calling thread (the worker's body; tests call it).
void PerformRun(Spectrometer& record);
// The worker's loop, until the quit flag is set.
void RunSpectraWorker(Spectrometer& record);

// ---- names, files and times of a run -------------------------------------------

// The prefix with trailing spaces removed; empty when it is empty. `refused`
// is set when the prefix would name a folder outside the data folder.
std::string CleanPrefix(const std::string& prefix, bool& refused);
// <data folder>/<prefix>/<prefix>
std::string FileBase(const std::string& dataFolder, const std::string& prefix);
std::string ParameterFileName(const std::string& base, int runCounter, unsigned rawtime);
// The plot index of LED `led` in cycle `cycle`, which names its file as well.
int PlotIndex(int led, int cycle);
std::string SpectrumFileName(const std::string& base, int runCounter, unsigned rawtime, int led,
                             int cycle);
// The six "key_n=value" lines of each LED: the five settings and the power.
std::string ParameterText(const std::array<std::array<int, 5>, kSpectrumLeds>& settings,
                          const std::array<int, kSpectrumLeds>& powers);
// Settling time of an LED's acquisitions: (scans to average + 1) x integration.
int SettlingMs(int scansToAverage, int integrationMs);

// One step of the wait before a cycle: pause `ms`, then show `shown` seconds.
struct WaitStep {
    int ms = 0;
    int shown = 0;
    bool operator==(const WaitStep&) const = default;
};
// The wait of `remainingMs`: whole seconds counted down, then the rest and 0.
std::vector<WaitStep> WaitSteps(int remainingMs);

}  // namespace accessories
