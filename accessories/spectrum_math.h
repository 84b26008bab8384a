// Arithmetic on saved spectra: the baseline correction ("Fit To 0"), the
// relative power of each LED in a wavelength window over a series of files
// ("Calculate"), the ratio of the two series ("DEVIDE LED 0/LED 1") and the
// saving of the three series ("Save Aritmatics"), with their plots on the
// spectrum graph.
//
// The log module's files and the spectrum graph are above this layer: the
// composition root hands them in as ArithmeticServices. The operations run on
// the user-interface thread, as the buttons' handlers.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace accessories {

// Wavelengths (nm) a spectrum is read, plotted and corrected over.
inline constexpr int kSpectrumLowest = 250;
inline constexpr int kSpectrumHighest = 700;
inline constexpr double kBaselineLowest = 225;
inline constexpr double kBaselineHighest = 325;

// ---- pure arithmetic -----------------------------------------------------------

// The mean of the values whose wavelength lies in 225 .. 325 nm, scanning in
// file order up to the first wavelength above 325. None without such a point.
std::optional<double> Baseline(std::span<const double> x, std::span<const double> y);
// The name a baseline-corrected copy is saved under: "BK" before the last
// four characters of the file name ("a.csv" becomes "aBK.csv"); a shorter file
// name gets it in front, so it never lands in the folder part.
std::string BaselineFileName(const std::string& path);
// The sum of the values whose wavelength lies in wavelength -+ width / 2
// (integer division), scanning in file order up to the first one above.
double WindowSum(std::span<const double> x, std::span<const double> y, int wavelength, int width);
// The files of a run that belong to LED `row`: row 0 leaves out "_1.csv"
// names, row 1 leaves out "_0.csv" names.
std::vector<std::string> RunFilesOfLed(const std::vector<std::string>& files, int row);

// ---- the arithmetic record -------------------------------------------------------

// One series: x and y hold the same number of points.
struct ArithmeticRow {
    std::vector<double> x, y;
};

// What the arithmetic needs of the log module, the spectrum graph, the last
// spectrometer run and the operator. An empty member leaves that part out.
struct ArithmeticServices {
    // A two-column file's points within lower .. upper nm (0: no bound); false
    // when it cannot be read, with why in `problem` (read after the file's name).
    std::function<bool(const std::string& path, std::vector<double>& x, std::vector<double>& y,
                       int lower, int upper, std::string& problem)>
        readSpectrum;
    // Two columns, every point; false when the file cannot be written.
    std::function<bool(const std::string& path, std::span<const double> x,
                       std::span<const double> y)>
        writeSpectrum;
    // X and the columns, `count` lines at most; false when it cannot be written.
    std::function<bool(const std::string& path, std::span<const double> x,
                       std::span<const std::vector<double>> columns, int count)>
        writeColumns;
    // The files last chosen in the log module, and replacing entry `index`.
    std::function<std::vector<std::string>()> chosenFiles;
    std::function<void(int index, const std::string& path)> replaceChosenFile;
    // The spectrum files of the last spectrometer run.
    std::function<std::vector<std::string>()> lastRunFiles;
    // The spectrum graph: clear it, and draw a curve as plot `index` with
    // colour `colourIndex` (-1: the plot's own), trimmed to from .. to (<= 0: none).
    std::function<void()> clearGraph;
    std::function<void(std::span<const double> x, std::span<const double> y, int index,
                       int colourIndex, double from, double to)>
        plot;
    // A message box for the operator.
    std::function<void(const std::string& title, const std::string& text)> message;
    // Asks for the file to save the series to, starting in `folder`; empty
    // when the operator cancels.
    std::function<std::string(const std::string& folder)> chooseSaveFile;
};

struct SpectrumArithmetic {
    // 0: LED 0's power series, 1: LED 1's, 2: their ratio (y only; x is row 0's).
    std::array<ArithmeticRow, 3> rows;
    ArithmeticServices services;
};

// Message boxes and the save dialog through the panel toolkit.
void UseToolkitDialogs(ArithmeticServices& services);

// ---- the four buttons --------------------------------------------------------------

// Every binding of a spectrometer control empties the rows.
void ClearRows(SpectrumArithmetic& record);
// "Fit To 0" (SPC_LINE_SUB): each chosen file minus its baseline, plotted as
// plot i, saved as ...BK.csv, which replaces it in the chosen list. A file that
// cannot be read is named with why, and nothing is written for it. The number
// of files corrected.
int FitToZero(SpectrumArithmetic& record);
// "Calculate" (SPC_CALCULATE_0 / SPC_CALCULATE_1): row `row` from the last
// run's files of that LED (lastRun) or from the chosen files. The point count.
int CalculatePower(SpectrumArithmetic& record, int row, int wavelength, int width, bool lastRun);
// "DEVIDE LED 0/LED 1" (SPC_DEVIDE_0_1): row 2 from rows 0 and 1. The point
// count; 0, with a message and no ratio, when LED 1's series holds a 0.
int DivideRows(SpectrumArithmetic& record);
// "Save Aritmatics" (SPC_WRITE_ARIT): the three rows to a file the operator
// chooses, offered in `dataFolder`. 1 saved, 0 nothing to save or cancelled,
// -1 when the file cannot be written.
int SaveArithmetic(SpectrumArithmetic& record, const std::string& dataFolder);

// Handlers of the buttons (callback data: the record); they act on commit.
// "Calculate" reads SPC_WAVELENGTH_n, SPC_WIDTHW_n and SPC_WORKON_n of its
// panel; "Save Aritmatics" offers <program folder>/DATA/.
int FitToZeroHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CalculateHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
int DivideHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
int SaveArithmeticHandler(int panel, int control, int event, void* data, int eventData1,
                          int eventData2);
// Installs the handler of an arithmetic button by its constant name
// (SPC_LINE_SUB, SPC_CALCULATE_0, SPC_CALCULATE_1, SPC_DEVIDE_0_1,
// SPC_WRITE_ARIT); false for any other name.
bool TakeArithmeticButton(SpectrumArithmetic& record, int panel, int control,
                          const std::string& name);

}  // namespace accessories
