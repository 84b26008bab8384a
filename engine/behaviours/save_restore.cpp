// Panel state kept in the configuration file: the "SAVE" section, the product
// and port choice of the configuration panels, the diagnostic recording of
// command lines, and the power resolution switch.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/config.h"
#include "core/helpers.h"
#include "engine/behaviours/behaviours.h"
#include "link/port.h"

namespace engine {

namespace {

// UpdateCommandLog writes this line only when the recording goes from Off to on, so reading the
// settings again during a recording adds no second header.
constexpr char kRecordingHeader[] = "*****Begin Run****";

bool BeginsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool Contains(std::string_view s, std::string_view p) {
    return s.find(p) != std::string_view::npos;
}

// A saved value is restored only as a finite decimal number: "nan", "inf", a hex
// float or a number past the double's range, edited into the file by hand or
// left by something else, would otherwise reach the device ("inf" as full power).
bool IsFiniteDecimal(const std::string& value) {
    return StartsWithDecimalNumber(value) && std::isfinite(std::strtod(value.c_str(), nullptr));
}

// What saving multiplied a control's value by to make its command text: the
// factor control, the 12-bit scaling of "P" powers, the 10-bit scaling of "I"
// powers; 1 for controls that are not IN values or are sent as they are.
double SavedScale(Binding& binding, int panel, int control) {
    // Publish replaces the tables under the same lock, so the scan sees one whole set of entries.
    std::lock_guard lock(binding.tablesLock);
    for (const CommandEntry& in : binding.inTable) {
        for (int i = 0; i < kIndexes && in.ctrl[i] != 0; ++i) {
            if (in.ctrl[i] != control) continue;
            const double s = in.scale[i];
            // A factor of its own wins over the scaling by letter. 0 counts as no factor, which
            // also keeps RestoreSavedState from dividing by zero.
            if (s != 0.0 && s != 1.0) return s;
            if (in.letter == 'P') {
                const int m = GetAttributeInt(panel, control, tk::Attr::MaxValue);
                // A maximum of 100 gives 40.95, so a saved "2047" comes back as 49.99. A maximum
                // of 4095 already counts in device units and needs no factor.
                return m != 4095 && m > 0 ? 4095.0 / m : 1.0;
            }
            return in.letter == 'I' ? 1023.0 / 100.0 : 1.0;
        }
    }
    return 1.0;
}

Context& OwnerOf(Binding& binding) {
    return *binding.owner;
}

// Saves first, then notes the program to start and ends the user interface. Nothing is started
// here: LaunchRequestedRestart does that from restartPath, so the path must be stored before the
// quit.
int ReloadWith(PortToSave which, Binding& binding) {
    SaveProductAndPort(which, binding);
    std::string executable = core::ExecutablePath();
    if (executable.size() > 600) executable.resize(600);
    std::this_thread::sleep_for(std::chrono::milliseconds(OwnerOf(binding).reloadPauseMs.load()));
    OwnerOf(binding).restartPath = executable;
    tk::QuitUserInterface(0);
    return 0;
}

// The value is written in the control's own data type: as a double to Float and Double controls,
// as an int to the others.
void SetNumber(int panel, int control, int value) {
    const auto type =
        static_cast<tk::ValueType>(tk::GetCtrlAttrInt(panel, control, tk::Attr::DataType));
    if (type == tk::ValueType::Float || type == tk::ValueType::Double)
        tk::SetCtrlVal(panel, control, static_cast<double>(value));
    else
        tk::SetCtrlVal(panel, control, value);
}

}  // namespace

void RestoreSavedState(Binding& binding) {
    const int panel = binding.panel.load();
    if (panel <= 0) return;
    // Each control is restored once per panel, so binding the same panel again does not overwrite
    // what the operator has set since. Another panel id starts with an empty set.
    if (binding.restoredPanel != panel) {
        binding.restoredPanel = panel;
        binding.restoredControls.clear();
    }
    for (const auto& [key, value] : core::ReadIniSection("SAVE")) {
        const int id = FindControl(binding, key);
        if (id <= 0 || key.size() < 3) continue;
        // The control is marked before its value is checked, so an entry rejected below is not
        // tried again while this panel stays.
        if (!binding.restoredControls.insert(id).second) continue;
        ReplyEntry entry;
        // The third character of the key gives the value type: "P_F_INW" yields 'F'.
        entry.kind = key[2];
        entry.ctrl = id;
        entry.scale = 1.0;
        entry.flags = 0;
        if (entry.kind != 'D' && entry.kind != 'F' && entry.kind != 'S') continue;
        if (entry.kind != 'S' && !IsFiniteDecimal(value)) continue;
        // The section holds command text, in the device's units: a power
        // slide of 0..100 saved at 50 reads "2047" and must come back at 50,
        // not at its maximum.
        const double scale = entry.kind == 'S' ? 1.0 : SavedScale(binding, panel, id);
        if (scale != 1.0) {
            const double v = std::strtod(value.c_str(), nullptr) / scale;
            // Rounding makes up for the fraction lost in saving: 50 on a 0..100 control is 2047.5
            // in device units, "2047" in the file and 49.99 after the division, which becomes 50
            // again. An 'F' control keeps the 49.99.
            if (entry.kind == 'D')
                tk::SetCtrlVal(panel, id, core::RoundFloatToInt(static_cast<float>(v)));
            else
                tk::SetCtrlVal(panel, id, v);
            continue;
        }
        SetControlFromText(panel, entry, value);
    }
}

// Only keys already in the section are rewritten, so the file itself decides which controls are
// saved. The result is 1 even when there is no panel and nothing was written.
int SaveState(Context& context) {
    Binding& main = context.mainBinding;
    const int panel = main.panel.load();
    if (panel <= 0) return 1;
    for (const auto& entry : core::ReadIniSection("SAVE")) {
        const int id = FindControl(main, entry.first);
        if (id <= 0) continue;
        std::string text;
        bool found = false;
        {
            // The lock covers reading the entries and is released before the file is written.
            std::lock_guard lock(main.tablesLock);
            for (const CommandEntry& in : main.inTable) {
                if (found) break;
                for (int i = 0; i < kIndexes && in.ctrl[i] != 0; ++i) {
                    if (in.ctrl[i] != id) continue;
                    // A negative result means no text. The search then goes on with the next
                    // entry, and if none gives a text the old value stays in the file.
                    found = ControlValueText(panel, i, in, text) >= 0;
                    break;
                }
            }
        }
        if (found) core::WriteIniString("SAVE", entry.first, text);
    }
    return 1;
}

// Finds both choices through the OUT table, where the binding walk also enters the port ring. If
// several controls match, the last one counts.
int SaveProductAndPort(PortToSave which, Binding& binding) {
    const int panel = binding.panel.load();
    int product = -1;
    int port = -1;
    {
        std::lock_guard lock(binding.tablesLock);
        for (const ReplyEntry& out : binding.outTable) {
            const int c = out.ctrl;
            const std::string name = tk::GetCtrlConstantName(panel, c);
            if (BeginsWith(name, "V_D_OUO_2")) {
                tk::GetCtrlVal(panel, c, product);
            } else if (BeginsWith(name, "COM_POWER")) {
                std::string text;
                const int index = tk::GetCtrlIndex(panel, c);
                if (index >= 0) tk::GetLabelFromIndex(panel, c, index, text);
                // The number follows the three letters: "COM7" gives 7. A bare "COM" is too short
                // and leaves port as it was.
                if (Contains(text, "COM") && text.size() > 3)
                    port = core::TextToInt(std::string_view(text).substr(3));
            }
        }
    }
    // Only a product value of 0 selects the first name. A panel without the product control leaves
    // -1 and so writes the second.
    core::WriteIniString("Section", "Key",
                         product == 0 ? "DINAMIC_LEDS.uir" : "MARVOTH-02-USB.uir");
    // Open writes the number of the port in use, or -1 without one. Chosen writes only a positive
    // number, so a ring without a usable choice leaves the stored port alone.
    if (which == PortToSave::Open) {
        const serial::Port* open = OwnerOf(binding).port;
        core::WriteIniString("Section", "COM_Port",
                             std::to_string(open ? open->portNumber.load() : -1));
    } else if (port > 0) {
        core::WriteIniString("Section", "COM_Port", std::to_string(port));
    }
    return 1;
}

void LaunchRequestedRestart(Context& context) {
    // The exchange empties the path, so one request starts the program at most once.
    const std::string executable = std::exchange(context.restartPath, std::string());
    if (!executable.empty()) tk::LaunchExecutable(executable, core::RestartArguments());
}

int SaveAndReloadHandler(int, int, int event, void* data, int, int) {
    auto* binding = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT || !binding) return 0;
    return ReloadWith(PortToSave::Open, *binding);
}

int SaveChosenPortAndReloadHandler(int, int, int event, void* data, int, int) {
    auto* binding = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT || !binding) return 0;
    return ReloadWith(PortToSave::Chosen, *binding);
}

int PortSelectHandler(int panel, int control, int event, void* data, int, int) {
    auto* binding = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT || !binding || !binding->owner) return 0;
    std::string text;
    const int index = tk::GetCtrlIndex(panel, control);
    if (index >= 0) tk::GetLabelFromIndex(panel, control, index, text);
    // Picking a port does nothing yet, because SaveProductAndPort reads the ring when the choice
    // is saved. Only a "Refresh" label fills the ring anew.
    if (Contains(text, "COM")) return 0;
    if (!Contains(text, "Refresh")) return 0;
    if (const auto& fill = OwnerOf(*binding).neighbours.link.fillPortRing) fill(panel, control);
    return 0;
}

void UpdateCommandLog(Binding& binding) {
    Context& context = OwnerOf(binding);
    if (core::ReadIniInt("DEBUG", "WRITE_IN", 0) != 1) {
        context.commandLogMode.store(CommandLog::Off);
        return;
    }
    auto t = static_cast<unsigned>(core::ReadIniInt("DEBUG", "TIME", 0));
    // The operator switches the recording on for days as the wall clock counts them.
    const auto today = static_cast<unsigned>(core::LocalDayNumber(tk::CurrentDateTime()));
    if (t == 0) {
        // TIME holds the last day of the recording. Switched on at day 100 it becomes 102, so days
        // 100 to 102 are recorded and day 103 ends it.
        t = today + 2;
        core::WriteIniString("DEBUG", "TIME", std::to_string(static_cast<int>(t)));
    } else if (t < today) {
        // Both settings are reset, so switching the recording on again later gets a fresh end day.
        core::WriteIniString("DEBUG", "TIME", "0");
        core::WriteIniString("DEBUG", "WRITE_IN", "0");
        context.commandLogMode.store(CommandLog::Off);
        return;
    }
    // Without its folder the recording would be lost without a word.
    const std::string folder = core::DataFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The name comes from the end day, so a restart during the recording goes on with the same
    // file.
    const std::string path = folder + "/" + std::to_string(t) + "d.csv";
    // The path is set before the mode turns on, so a line logged right after the switch already
    // has its file.
    SetCommandLogPath(context, path);
    if (context.commandLogMode.load() == CommandLog::Off) {
        if (const auto& write = context.neighbours.log.appendLine)
            write(kRecordingHeader, path, true);
    }
    context.commandLogMode.store(CommandLog::Stamped);
}

// Switches the power controls between a maximum of 100 and 4095 and converts their values. Returns
// 1 after a change from 100 to 4095, 0 after a change to 100, and -1 when the exchange is stopped
// or there is no "P" entry.
int TogglePowerScale(Context& context) {
    Binding& main = context.mainBinding;
    const int panel = main.panel.load();
    CommandEntry power;
    {
        std::lock_guard lock(main.tablesLock);
        if (main.inTable.empty() || context.exchangeStopped.load()) return -1;
        const CommandEntry* found = FindInEntry(main, "P");
        if (!found) return -1;
        // The entry is copied because the tables may be replaced once the lock is released.
        power = *found;
    }
    // The first control's maximum decides for the whole row.
    const int m = GetAttributeInt(panel, power.ctrl[0], tk::Attr::MaxValue);
    const int next = m == 100 ? 4095 : 100;
    for (int i = 0; i < kIndexes && power.ctrl[i] != 0; ++i) {
        const int c = power.ctrl[i];
        double value = 0;
        tk::GetCtrlVal(panel, c, value);
        const int v = core::RoundToInt(value);
        // The maximum changes before the value is written, because a value such as 819 lies
        // outside a range that still ends at 100.
        SetAttribute(panel, c, tk::Attr::MaxValue, next);
        // A maximum of 0 would divide by zero: keep the value as it is then.
        const int scaled =
            m != 0 ? core::RoundFloatToInt(static_cast<float>(next) * static_cast<float>(v) /
                                           static_cast<float>(m))
                   : v;
        // Going from 100 to 4095, a value of 20 becomes 819; going back, 819 becomes 20.
        SetNumber(panel, c, scaled);
    }
    return m == 100 ? 1 : 0;
}

// A name that begins with the mark toggles the scale and returns its result. A name with the mark
// further in returns 1 without toggling, and other names return 0.
int LoadFromMenu(Context& context, std::string_view itemName) {
    if (BeginsWith(itemName, "MAIN_PWR_RND")) return TogglePowerScale(context);
    return Contains(itemName, "MAIN_PWR_RND") ? 1 : 0;
}

}  // namespace engine
