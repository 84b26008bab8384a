// The four arithmetic buttons of the spectrometer panel: files in, series
// and plots out.
#include <algorithm>
#include <string>
#include <string_view>

#include "accessories/spectrum_math.h"
#include "core/config.h"
#include "panels/toolkit.h"

namespace accessories {

namespace {

// Turns button presses on the spectrometer panel into operations on one shared SpectrumArithmetic
// record. TakeArithmeticButton installs a handler with the record as callback data, and on commit
// that handler runs its operation, which reaches files, graph and operator only through the
// record's services. Order matters: CalculatePower fills rows 0 and 1, DivideRows derives row 2
// from them, and SaveArithmetic refuses until all three hold points. FitToZero stays outside the
// rows and works on the chosen file list, which a later CalculatePower may read.
constexpr int kRatioRow = 2;
constexpr int kRatioColour = 4;
// A series' colour follows its row, past the first two plots' colours.
constexpr int kSeriesColourOffset = 2;
constexpr double kNoLimit = -1;

void Tell(const ArithmeticServices& s, const std::string& title, const std::string& text) {
    if (s.message) s.message(title, text);
}

// A missing plot service skips the drawing only; the callers still compute and keep their results.
void Plot(const ArithmeticServices& s, std::span<const double> x, std::span<const double> y,
          int index, int colour, double from, double to) {
    if (s.plot) s.plot(x, y, index, colour, from, to);
}

// False with the file's name and why, as the operator reads it.
bool Read(const ArithmeticServices& s, const std::string& file, std::vector<double>& x,
          std::vector<double>& y, std::string& unread) {
    // Stands as the reason when there is no reader at all, or when the reader fails without giving
    // its own.
    std::string problem = "cannot be read";
    if (s.readSpectrum && s.readSpectrum(file, x, y, kSpectrumLowest, kSpectrumHighest, problem))
        return true;
    unread = file + "\r\n" + problem;
    return false;
}

std::vector<std::string> ChosenFiles(const ArithmeticServices& s) {
    return s.chosenFiles ? s.chosenFiles() : std::vector<std::string>{};
}

bool BeginsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A control the panel does not have counts as 0, so a missing SPC_WORKON_n selects the chosen
// files, not the last run.
int IntOf(int panel, const std::string& name) {
    int value = 0;
    const int control = tk::GetCtrlByName(panel, name);
    if (control > 0) tk::GetCtrlVal(panel, control, value);
    return value;
}

SpectrumArithmetic* RecordOf(void* data) {
    return static_cast<SpectrumArithmetic*>(data);
}

}  // namespace

// Sets the two dialog members only; the other services keep what they were given.
void UseToolkitDialogs(ArithmeticServices& s) {
    s.message = [](const std::string& title, const std::string& text) {
        tk::MessagePopup(title, text);
    };
    s.chooseSaveFile = [](const std::string& folder) {
        std::string path;
        const int chosen = tk::FileSelectPopup(
            folder, "*.csv", "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)",
            "New log file", tk::FileDialog::Save, path);
        // An empty path is what SaveArithmetic takes as a cancelled save.
        return chosen > 0 ? path : std::string();
    };
}

void ClearRows(SpectrumArithmetic& r) {
    for (ArithmeticRow& row : r.rows) row = ArithmeticRow{};
}

int FitToZero(SpectrumArithmetic& r) {
    const ArithmeticServices& s = r.services;
    if (s.clearGraph) s.clearGraph();
    // The loop walks this copy while replaceChosenFile changes entries of the list itself, so
    // index i keeps meaning the same file.
    const std::vector<std::string> files = ChosenFiles(s);
    int corrected = 0;
    std::vector<double> x, y;
    std::string unread;
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
        const std::string& file = files[static_cast<std::size_t>(i)];
        // A file that cannot be read is left as it is in the list, and no
        // corrected copy is written over an earlier one.
        if (!Read(s, file, x, y, unread)) {
            Tell(s, "Fit To 0", unread);
            continue;
        }
        const std::optional<double> baseline = Baseline(x, y);
        if (!baseline) {
            Tell(s, "Fit To 0", "No points between 225 and 325 nm, no baseline:\r\n" + file);
            continue;
        }
        for (double& v : y) v -= *baseline;
        // Drawn before the save, so the corrected curve is on the graph even when its file cannot
        // be written. A skipped file leaves its plot number unused, since i counts list entries.
        Plot(s, x, y, i, -1, kSpectrumLowest, kSpectrumHighest);
        // The list then names the corrected copy, so a second press on a.csv starts from aBK.csv
        // and writes aBKBK.csv.
        const std::string correctedName = BaselineFileName(file);
        // Later operations read the list: it names only a file that exists.
        if (!s.writeSpectrum || !s.writeSpectrum(correctedName, x, y)) {
            Tell(s, "Error", correctedName);
            continue;
        }
        if (s.replaceChosenFile) s.replaceChosenFile(i, correctedName);
        ++corrected;
    }
    return corrected;
}

int CalculatePower(SpectrumArithmetic& r, int row, int wavelength, int width, bool lastRun) {
    // Row 2 is the ratio and belongs to DivideRows; other values would index outside the array.
    if (row != 0 && row != 1) return 0;
    const ArithmeticServices& s = r.services;
    std::vector<std::string> files;
    if (!lastRun)
        files = ChosenFiles(s);
    else if (s.lastRunFiles)
        files = RunFilesOfLed(s.lastRunFiles(), row);

    ArithmeticRow& out = r.rows[static_cast<std::size_t>(row)];
    // Emptied before reading, so a run in which no file can be read leaves an empty row and not
    // the previous series.
    out = ArithmeticRow{};
    out.x.reserve(files.size());
    out.y.reserve(files.size());
    std::vector<double> x, y;
    std::string unread;
    for (const std::string& file : files) {
        if (!Read(s, file, x, y, unread)) {
            Tell(s, "Fails open FIle", unread);
            continue;
        }
        // Numbers the files that were read, not their places in the list: with the second of three
        // unreadable, the points are 1 and 2. Pushed together with y so both stay the same length.
        out.x.push_back(static_cast<double>(out.x.size() + 1));
        out.y.push_back(WindowSum(x, y, wavelength, width));
    }
    if (out.y.empty()) return 0;
    // Relative to the first file; an empty window there would divide by 0.
    const double reference = out.y.front() != 0 ? out.y.front() : 1;
    // The divisor is a copy because the first pass overwrites the front element. Sums 50, 25 and
    // 100 become 1, 0.5 and 2; with a first sum of 0 the series stays as raw sums.
    for (double& v : out.y) v /= reference;
    Plot(s, out.x, out.y, row, row + kSeriesColourOffset, kNoLimit, kNoLimit);
    return static_cast<int>(out.y.size());
}

int DivideRows(SpectrumArithmetic& r) {
    const ArithmeticRow& led0 = r.rows[0];
    const ArithmeticRow& led1 = r.rows[1];
    ArithmeticRow& ratio = r.rows[kRatioRow];
    // The shorter series decides: 5 and 3 points give 3 ratios. Row 0's x counts too, as the ratio
    // is plotted against it.
    const std::size_t n = std::min({led0.y.size(), led1.y.size(), led0.x.size()});
    // Cleared before the check for zeros, so a refused division leaves row 2 empty and
    // SaveArithmetic will not save an outdated ratio.
    ratio = ArithmeticRow{};
    // A 0 would put "inf" or "nan" on the graph and into the saved series.
    for (std::size_t i = 0; i < n; ++i) {
        if (led1.y[i] == 0) {
            Tell(r.services, "DEVIDE LED 0/LED 1",
                 "LED 1 is 0 at point " + std::to_string(i + 1) + ": no ratio");
            return 0;
        }
    }
    ratio.y.reserve(n);
    for (std::size_t i = 0; i < n; ++i) ratio.y.push_back(led0.y[i] / led1.y[i]);
    if (n > 0)
        Plot(r.services, std::span(led0.x).first(n), ratio.y, kRatioRow, kRatioColour, kNoLimit,
             kNoLimit);
    return static_cast<int>(n);
}

int SaveArithmetic(SpectrumArithmetic& r, const std::string& dataFolder) {
    const ArithmeticServices& s = r.services;
    // Checked before the dialog opens, so the operator is not asked for a name when there is
    // nothing to save.
    for (const ArithmeticRow& row : r.rows) {
        if (row.y.empty()) {
            Tell(s, "Save to File", "Missing Data . Make nothing");
            return 0;
        }
    }
    const std::string path = s.chooseSaveFile ? s.chooseSaveFile(dataFolder) : std::string();
    if (path.empty()) return 0;
    const std::vector<std::vector<double>> columns = {r.rows[0].y, r.rows[1].y,
                                                      r.rows[kRatioRow].y};
    if (s.writeColumns &&
        s.writeColumns(path, r.rows[0].x, columns, static_cast<int>(r.rows[0].x.size())))
        return 1;
    Tell(s, "Error", path);
    return -1;
}

int FitToZeroHandler(int, int, int event, void* data, int, int) {
    if (event == tk::EVENT_COMMIT && data) FitToZero(*RecordOf(data));
    return 0;
}

int CalculateHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    // The same prefix test as in TakeArithmeticButton, which installs this handler for two names
    // only, so anything but the first is row 1. The digit also picks the input controls, such as
    // SPC_WIDTHW_1.
    const int row = BeginsWith(tk::GetCtrlConstantName(panel, control), "SPC_CALCULATE_0") ? 0 : 1;
    const std::string n = std::to_string(row);
    CalculatePower(*RecordOf(data), row, IntOf(panel, "SPC_WAVELENGTH_" + n),
                   IntOf(panel, "SPC_WIDTHW_" + n), IntOf(panel, "SPC_WORKON_" + n) == 1);
    return 0;
}

int DivideHandler(int, int, int event, void* data, int, int) {
    if (event == tk::EVENT_COMMIT && data) DivideRows(*RecordOf(data));
    return 0;
}

int SaveArithmeticHandler(int, int, int event, void* data, int, int) {
    if (event == tk::EVENT_COMMIT && data)
        SaveArithmetic(*RecordOf(data), core::MeasurementFolder() + "/");
    return 0;
}

bool TakeArithmeticButton(SpectrumArithmetic& r, int panel, int control, const std::string& name) {
    tk::CtrlCallback handler = nullptr;
    if (BeginsWith(name, "SPC_CALCULATE_0") || BeginsWith(name, "SPC_CALCULATE_1"))
        handler = CalculateHandler;
    else if (BeginsWith(name, "SPC_LINE_SUB"))
        handler = FitToZeroHandler;
    else if (BeginsWith(name, "SPC_DEVIDE_0_1"))
        handler = DivideHandler;
    else if (BeginsWith(name, "SPC_WRITE_ARIT"))
        handler = SaveArithmeticHandler;
    if (!handler) return false;
    // The toolkit keeps the record's address, so the record must stay in place for as long as the
    // button can call back.
    tk::InstallCtrlCallback(panel, control, handler, &r);
    return true;
}

}  // namespace accessories
