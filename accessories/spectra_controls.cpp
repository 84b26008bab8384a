// The spectrometer panel's "SPC_" controls as binding hands them over, the two
// start buttons, and the run's end with the program.
#include <string_view>

#include "accessories/library_loader.h"
#include "accessories/spectra.h"
#include "engine/engine.h"
#include "panels/toolkit.h"

namespace accessories {

namespace {

bool BeginsWith(std::string_view name, std::string_view mark) {
    return name.starts_with(mark);
}
bool Contains(std::string_view name, std::string_view mark) {
    return name.find(mark) != std::string_view::npos;
}

// Both buttons start the same run: the run sets the background flag and the
// cycle count itself.
void RequestRun(Spectrometer& record, bool withBackground) {
    int idle = kIdle;
    if (!record.state.compare_exchange_strong(idle, kRunRequested)) return;
    record.backgroundFlag.store(withBackground);
    record.cycles.store(1);
}

int StartHandler(int, int, int event, void* data, int, int) {
    if (event == tk::EVENT_COMMIT) RequestRun(*static_cast<Spectrometer*>(data), false);
    return 0;
}

int StartWithBackgroundHandler(int, int, int event, void* data, int, int) {
    if (event == tk::EVENT_COMMIT) RequestRun(*static_cast<Spectrometer*>(data), true);
    return 0;
}

void StartWorker(Spectrometer& record) {
    if (record.workerStarted.exchange(true)) return;
    // Made before the worker exists, so an end of the program that comes
    // before the worker's first step is not forgotten by it.
    record.quit.store(false);
    core::CreateWakeEvent(record.event, "EventSpectra");
    tk::ScheduleOnPool([&record] { RunSpectraWorker(record); });
}

void BindStartControl(Spectrometer& record, int panel, int control) {
    if (!record.library.Complete()) {
        const std::string folder = record.libraryFolder.empty()
                                       ? LibraryFolderFor(kSpectrometerLibraryName)
                                       : record.libraryFolder;
        if (!LoadSpectrometerLibrary(record.library, folder)) {
            record.state.store(kNoLibrary);
            tk::MessagePopup("SpectrumDll", "Fail To load");
            return;
        }
    }
    // A rebinding during a run (the device identified itself again) leaves the
    // run and the library it is using alone.
    if (record.state.load() < kRunRequested) {
        {
            std::lock_guard library(record.libraryLock);
            record.closed = false;
            record.library.init();
        }
        record.state.store(kIdle);
        {
            std::lock_guard lock(record.lock);
            for (Spectrum& b : record.backgrounds) b = Spectrum{};
        }
        std::lock_guard library(record.libraryLock);
        record.library.open();
    }
    StartWorker(record);
    {
        std::lock_guard lock(record.lock);
        record.controls.start = control;
    }
    tk::InstallCtrlCallback(panel, control, StartHandler, &record);
}

bool IsArithmeticButton(std::string_view name) {
    return BeginsWith(name, "SPC_CALCULATE_0") || BeginsWith(name, "SPC_CALCULATE_1") ||
           BeginsWith(name, "SPC_LINE_SUB") || BeginsWith(name, "SPC_DEVIDE_0_1") ||
           BeginsWith(name, "SPC_WRITE_ARIT");
}

// Every other "SPC_" control: the LED settings and the run's own controls,
// the LED's digit last in the name.
void RememberControl(Spectrometer& record, int control, std::string_view name) {
    std::lock_guard lock(record.lock);
    SpectraControls& c = record.controls;
    const int led = name.empty() ? -1 : name.back() - '0';
    if (led >= 0 && led < kSpectrumLeds) {
        LedParameterControls& p = c.leds[static_cast<std::size_t>(led)];
        if (Contains(name, "SPC_DRK")) p.dark = control;
        if (Contains(name, "SPC_SCN_AVRG")) p.scansToAverage = control;
        if (Contains(name, "SPC_DTCT")) p.nonlinearity = control;
        if (Contains(name, "SPC_INT_TIM")) p.integrationMs = control;
        if (Contains(name, "SPC_BXWDITH")) p.boxWidth = control;
    }
    if (Contains(name, "SPC_SYCL")) c.cycles = control;
    if (Contains(name, "SPC_TIMEBT")) c.interval = control;
    if (Contains(name, "SPC_LASTGROUP")) c.lastGroup = control;
    // A run under way keeps the list it is filling.
    if (record.state.load() < kRunRequested) core::ClearTextList(record.runFiles);
}

}  // namespace

void InitSpectrometer(Spectrometer& record) {
    record.workerStarted.store(false);
    record.state.store(kNoLibrary);
    record.cycles.store(1);
    record.backgroundFlag.store(false);
    record.quit.store(false);
    core::InitWakeEvent(record.event);
    record.binding.store(nullptr);
    std::lock_guard lock(record.lock);
    record.controls = SpectraControls{};
    for (Spectrum& b : record.backgrounds) b = Spectrum{};
    core::InitTextList(record.runFiles);
    record.runCounter = 0;
    record.rawtime = 0;
}

engine::Handover TakeSpectrometerControl(Spectrometer& record, engine::Binding& binding, int panel,
                                         int control, const std::string& name) {
    if (record.arithmetic.clearRows) record.arithmetic.clearRows();
    record.binding.store(&binding);
    {
        std::lock_guard lock(record.lock);
        record.controls.panel = panel;
    }
    if (BeginsWith(name, "SPC_1")) {
        BindStartControl(record, panel, control);
    } else if (BeginsWith(name, "SPC_2")) {
        tk::InstallCtrlCallback(panel, control, StartWithBackgroundHandler, &record);
    } else if (IsArithmeticButton(name)) {
        if (record.arithmetic.takeButton) record.arithmetic.takeButton(panel, control, name);
    } else if (BeginsWith(name, "SPC_PREF")) {
        std::lock_guard lock(record.lock);
        record.controls.prefix = control;
    } else if (BeginsWith(name, "SPC_SAVE_FILE")) {
        std::lock_guard lock(record.lock);
        record.controls.saveFile = control;
    } else if (BeginsWith(name, "SPC_FILTER")) {
        std::lock_guard lock(record.lock);
        record.controls.filter = control;
    } else {
        RememberControl(record, control, name);
    }
    return engine::Handover::Stop;
}

void SpectraCommandSent(Spectrometer& record) {
    if (record.state.load() == kWaitingForSend) core::SignalWakeEvent(record.event);
}

void StopSpectra(Spectrometer& record) {
    record.quit.store(true);
    { std::lock_guard lock(record.pauseLock); }
    record.pauseWake.notify_all();
    // A worker waiting for the engine's send pass waits no longer: the
    // exchange threads are stopping.
    core::SignalWakeEvent(record.event);
}

void CloseSpectra(Spectrometer& record) {
    if (record.state.load() == kNoLibrary) return;
    {
        std::lock_guard library(record.libraryLock);
        if (record.library.Complete() && !record.closed) record.library.close();
        record.closed = true;
    }
    // The worker keeps its own hold on the event; signalled, it ends at once.
    core::SignalWakeEvent(record.event);
    core::CloseWakeEvent(record.event);
}

std::vector<std::string> RunFiles(const Spectrometer& record) {
    std::lock_guard lock(record.lock);
    return record.runFiles.names;
}

}  // namespace accessories
