// The spectrometer worker and one run: for every cycle, each lit LED gets a
// background with both LEDs dark and then its spectrum with only itself lit;
// the LEDs are switched through the engine's "P" command, and the run waits
// until the engine's send pass has put that command on the wire.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "accessories/spectra.h"
#include "core/config.h"
#include "engine/engine.h"
#include "panels/toolkit.h"

namespace accessories {

namespace {

using namespace std::chrono_literals;

constexpr int kWorkerTurnMs = 50;
constexpr int kDarkGapMs = 10;           // between LED 0's spectrum and LED 1's background
constexpr int kOperatorLimitMs = 60000;  // a filter change longer than this is suspect
constexpr int kMsPerSecond = 1000;
constexpr char kPowerLetter = 'P';

// What one run reads once at its start.
struct RunSetup {
    SpectraControls c;
    int panel = 0;
    std::array<int, kSpectrumLeds> powerCtrl{};
    int waitCtrl = 0;
    bool powersOnDemand = false;
    std::string base;
};

bool Quitting(const Spectrometer& r) {
    return r.quit.load();
}

void WaitUntilQuit(Spectrometer& r, int ms) {
    std::unique_lock lock(r.pauseLock);
    r.pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Quitting(r); });
}

void Pause(Spectrometer& r, int ms) {
    if (ms <= 0 || Quitting(r)) return;
    if (r.pause) {
        r.pause(ms);
        return;
    }
    WaitUntilQuit(r, ms);
}

double NowMs(const Spectrometer& r) {
    if (r.clockMs) return r.clockMs();
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Console(const Spectrometer& r, const std::string& text) {
    if (r.outputs.console) r.outputs.console(text);
}

int Value(int panel, int control) {
    int value = 0;
    if (control > 0) tk::GetCtrlVal(panel, control, value);
    return value;
}

// "B0,1" dims the start buttons and the power mirrors for the run; "B0,0"
// gives them back. Played on the panel's templates as if the device sent it.
void PlaySwitch(Spectrometer& r, bool running) {
    if (engine::Binding* b = r.binding.load())
        engine::ApplyState(b->templates, *b, running ? "B0,1" : "B0,0");
}

// True while the binding's "P" demand waits for a send pass to take it.
bool PowersPending(engine::Binding& b) {
    if (!b.owner) return false;
    std::lock_guard lock(b.owner->sendLock);
    return b.pendingLetters.contains(kPowerLetter);
}

// Whether the panel's "P" line goes out on demand, so its pending letter
// tells when a pass has taken it.
bool PowersOnDemand(engine::Binding& b) {
    std::lock_guard lock(b.tablesLock);
    const engine::CommandEntry* e = engine::FindInEntry(b, std::string(1, kPowerLetter));
    return e && (e->flags & engine::kOnDemand);
}

// Sets both LED powers and returns once the engine has sent them. A send pass
// ends with the signal whether or not it carried the powers: one that was
// under way when they were asked for did not, so the wait goes on until the
// letter has been taken and a pass that began after that has ended.
void SetLedsAndWait(Spectrometer& r, const RunSetup& s, int led1, int led0) {
    tk::SetCtrlVal(s.panel, s.powerCtrl[1], led1);
    tk::SetCtrlVal(s.panel, s.powerCtrl[0], led0);
    // A send pass that ended after the last wait must not count for this one.
    core::WaitWakeEvent(r.event, 1);
    r.state.store(kWaitingForSend);
    engine::Binding* b = r.binding.load();
    const bool queued = b && engine::QueueCommand(*b, "4_P_SPC", 0) == 1;
    if (queued && !Quitting(r)) {
        core::WaitWakeEvent(r.event, 0);
        if (s.powersOnDemand) {
            while (!Quitting(r) && PowersPending(*b)) core::WaitWakeEvent(r.event, 0);
            core::WaitWakeEvent(r.event, 1);
            engine::RequestSend(*b);
            if (!Quitting(r)) core::WaitWakeEvent(r.event, 0);
        }
    }
    r.state.store(kRunning);
}

// Configures the LED's acquisitions; its settling time in ms.
int ConfigureLed(Spectrometer& r, const RunSetup& s, int led) {
    const LedParameterControls& p = s.c.leds[static_cast<std::size_t>(led)];
    const int scans = Value(s.panel, p.scansToAverage);
    const int integrationMs = Value(s.panel, p.integrationMs);
    {
        std::lock_guard library(r.libraryLock);
        if (!r.closed)
            r.library.configure(Value(s.panel, p.dark), scans, Value(s.panel, p.nonlinearity),
                                integrationMs * kMsPerSecond, Value(s.panel, p.boxWidth));
    }
    return SettlingMs(scans, integrationMs);
}

// One spectrum from the library, copied out so that no pop-up is ever shown
// while the library is held.
bool Acquire(Spectrometer& r, Spectrum& out) {
    std::lock_guard library(r.libraryLock);
    if (r.closed) return false;
    r.library.acquire();
    double* w = nullptr;
    double* v = nullptr;
    int m = 0;
    r.library.scannedGraph(&w, &v, &m);
    const bool got = w && v && m > 0;
    if (got) {
        out.wavelengths.assign(w, w + m);
        out.values.assign(v, v + m);
    }
    r.library.freeGraph();
    return got;
}

void AcquireAndSave(Spectrometer& r, const RunSetup& s, int led, int cycle) {
    Spectrum spectrum;
    if (!Acquire(r, spectrum)) return;
    const auto n = static_cast<std::size_t>(led);
    if (r.backgroundFlag.load()) {
        std::lock_guard lock(r.lock);
        r.backgrounds[n] = std::move(spectrum);
        return;
    }
    {
        std::lock_guard lock(r.lock);
        const Spectrum& b = r.backgrounds[n];
        const std::size_t common = std::min(spectrum.values.size(), b.values.size());
        for (std::size_t i = 0; i < common; ++i) spectrum.values[i] -= b.values[i];
    }
    if (r.outputs.plot)
        r.outputs.plot(spectrum.wavelengths, spectrum.values, PlotIndex(led, cycle));
    const std::string file = SpectrumFileName(s.base, r.runCounter, r.rawtime, led, cycle);
    char line[64];
    std::snprintf(line, sizeof line,
                  "nmPixels=%d,NmLoop=%d,LedNum=%d,File=", static_cast<int>(spectrum.values.size()),
                  cycle, led);
    Console(r, line + file);
    const int written = r.outputs.writeSpectrum
                            ? r.outputs.writeSpectrum(spectrum.wavelengths, spectrum.values, file)
                            : -1;
    if (written < 0) tk::MessagePopup("Error", file);
    std::lock_guard lock(r.lock);
    core::AddText(r.runFiles, file, 1);
}

// Background with both LEDs dark, then the LED alone at its power.
int MeasureLed(Spectrometer& r, const RunSetup& s, int led, int power, int cycle) {
    const int settling = ConfigureLed(r, s, led);
    r.backgroundFlag.store(true);
    SetLedsAndWait(r, s, 0, 0);
    Pause(r, settling);
    if (Quitting(r)) return 0;
    AcquireAndSave(r, s, led, cycle);
    r.backgroundFlag.store(false);
    SetLedsAndWait(r, s, led == 1 ? power : 0, led == 0 ? power : 0);
    Pause(r, settling);
    if (Quitting(r)) return 0;
    AcquireAndSave(r, s, led, cycle);
    return 2 * settling;
}

// The operator is asked to put the second filter in; a long absence may
// spoil the timing of the cycles. False: the run ends here.
bool FilterChangedInTime(Spectrometer& r, int intervalMs) {
    const double asked = NowMs(r);
    tk::MessagePopup("Filter", "Check Filter 2 selected\r\n");
    const double took = NowMs(r) - asked;
    if (took <= kOperatorLimitMs) return true;
    if (took > intervalMs) {
        tk::MessagePopup("Error experiment", "Too much time passed|\rStop the experiment  ");
        return false;
    }
    return tk::ConfirmPopup("Stop experiment", "More then 1Min pass.\r\nTo stop the experiment?") !=
           1;
}

void EndRun(Spectrometer& r) {
    r.state.store(kIdle);
    PlaySwitch(r, false);
}

bool WriteParameterFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The prefix names the run's folder under the data folder; an empty or
// escaping prefix, or an existing folder the operator will not reuse, ends it.
bool PrepareFolder(Spectrometer& r, RunSetup& s) {
    std::string text;
    if (s.c.prefix > 0) tk::GetCtrlVal(s.panel, s.c.prefix, text);
    bool refused = false;
    const std::string prefix = CleanPrefix(text, refused);
    ++r.runCounter;
    if (prefix.empty()) {
        tk::MessagePopup("Spectrum", "You must give PrefixFileName ");
        return false;
    }
    if (refused) {
        tk::MessagePopup("Spectrum",
                         "The prefix names a folder inside DATA: no \"/\", \"\\\", \".\" or "
                         "\"..\", and no absolute path");
        return false;
    }
    namespace fs = std::filesystem;
    const std::string data = core::MeasurementFolder();
    std::error_code ec;
    fs::create_directories(data, ec);
    if (!fs::create_directory(data + "/" + prefix, ec) &&
        tk::ConfirmPopup("Spectrum", "Directory is exist. To continue?") != 1)
        return false;
    s.base = FileBase(data, prefix);
    return true;
}

RunSetup ReadSetup(Spectrometer& r) {
    RunSetup s;
    {
        std::lock_guard lock(r.lock);
        s.c = r.controls;
    }
    s.panel = s.c.panel;
    s.powerCtrl = {engine::FindPanelControl(s.panel, "P_D_INQ_0"),
                   engine::FindPanelControl(s.panel, "P_D_INQ_1")};
    s.waitCtrl = engine::FindPanelControl(s.panel, "SPC_TIME_WAIT_NEXT");
    if (engine::Binding* b = r.binding.load()) s.powersOnDemand = PowersOnDemand(*b);
    return s;
}

void CountDown(Spectrometer& r, const RunSetup& s, int remainingMs) {
    for (const WaitStep& step : WaitSteps(remainingMs)) {
        Pause(r, step.ms);
        if (Quitting(r)) return;
        tk::SetCtrlVal(s.panel, s.waitCtrl, step.shown);
    }
}

}  // namespace

void PerformRun(Spectrometer& r) {
    PlaySwitch(r, true);
    if (r.state.load() >= kRunning) {
        Console(r, "???? StatusWork >2\n");
        return;
    }
    r.state.store(kRunning);
    RunSetup s = ReadSetup(r);
    if (!PrepareFolder(r, s)) {
        EndRun(r);
        return;
    }
    const std::array<int, kSpectrumLeds> power = {Value(s.panel, s.powerCtrl[0]),
                                                  Value(s.panel, s.powerCtrl[1])};
    const bool filterMode = Value(s.panel, s.c.filter) == 1;
    if (filterMode) tk::MessagePopup("Filter", "Check Filter 0 selected\r\n");

    if (r.outputs.clearGraph) r.outputs.clearGraph();
    r.backgroundFlag.store(false);
    const int cycles = Value(s.panel, s.c.cycles);
    r.cycles.store(cycles);
    {
        std::lock_guard lock(r.lock);
        core::ReserveTextList(r.runFiles, 2 * std::max(cycles, 0));
    }
    // Stamped before the parameter file, which then carries its own run's
    // stamp and cannot overwrite the file of an earlier session's run.
    r.rawtime = static_cast<unsigned>(std::time(nullptr));
    std::array<std::array<int, 5>, kSpectrumLeds> settings{};
    for (std::size_t n = 0; n < settings.size(); ++n) {
        const LedParameterControls& p = s.c.leds[n];
        settings[n] = {Value(s.panel, p.dark), Value(s.panel, p.scansToAverage),
                       Value(s.panel, p.nonlinearity), Value(s.panel, p.integrationMs),
                       Value(s.panel, p.boxWidth)};
    }
    const std::string parameters = ParameterFileName(s.base, r.runCounter, r.rawtime);
    if (!WriteParameterFile(parameters, ParameterText(settings, power)))
        tk::MessagePopup("Error", parameters);
    const int intervalMs = Value(s.panel, s.c.interval) * kMsPerSecond;
    Console(r, "*** Begin Loop");
    Console(r, s.base);

    int elapsed = 0;
    for (int cycle = 0; cycle < cycles && !Quitting(r); ++cycle) {
        if (cycle > 0) {
            SetLedsAndWait(r, s, 0, 0);
            CountDown(r, s, intervalMs - elapsed);
        }
        elapsed = 0;
        if (power[0] != 0) {
            elapsed = MeasureLed(r, s, 0, power[0], cycle);
            if (power[1] != 0) {
                SetLedsAndWait(r, s, 0, 0);
                Pause(r, kDarkGapMs);
                elapsed += kDarkGapMs;
            }
        }
        if (power[1] != 0 && !Quitting(r)) {
            if (filterMode && !FilterChangedInTime(r, intervalMs)) break;
            elapsed += MeasureLed(r, s, 1, power[1], cycle);
        }
    }

    if (!Quitting(r)) SetLedsAndWait(r, s, 0, 0);
    // Back to what the operator set, without sending it.
    tk::SetCtrlVal(s.panel, s.powerCtrl[1], power[1]);
    tk::SetCtrlVal(s.panel, s.powerCtrl[0], power[0]);
    EndRun(r);
    Console(r, "*** End Loop");
}

void RunSpectraWorker(Spectrometer& r) {
    while (!Quitting(r)) {
        if (r.state.load() == kRunRequested) PerformRun(r);
        if (Quitting(r)) break;
        WaitUntilQuit(r, kWorkerTurnMs);
    }
    r.workerStarted.store(false);
}

}  // namespace accessories
