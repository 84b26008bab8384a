// The spectrometer library the program loads at run time: "SpectrumDll" with
// the platform's suffix, from the program's own folder. A maker's library is
// wrapped to these seven C entry points; the program looks them up by these
// names and uses nothing else of the library.
//
// Calls and what the program relies on:
//   SpectrumWork_INIT, then SpectrumWork_Open: whenever the panel's start
//     control is bound (again after every rebinding). Both may be called more
//     than once; the second Open of an open spectrometer must do no harm.
//   SpectrumWork_SpectrumInit: before the two acquisitions of each LED in each
//     cycle. Integration time in microseconds; the flags are 0 or 1.
//   SpectrumWork_GetSpectrum, then SpectrumWork_GetScannedGraph: one
//     acquisition. The arrays (wavelengths in nm, ascending, and values) hold
//     `count` doubles each and belong to the library; the program may change
//     the values in place and hands them back with SpectrumWork_FreeGraph.
//   SpectrumWork_Close: once, at shutdown.
// Results: 1 for success, 0 or below for failure. All calls come from one
// thread at a time, but not always from the same thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int SpectrumWork_INIT(void);
int SpectrumWork_Open(void);
int SpectrumWork_Close(void);
int SpectrumWork_SpectrumInit(int darkCorrection, int scansToAverage, int nonlinearityCorrection,
                              int integrationMicroseconds, int boxWidth);
int SpectrumWork_GetSpectrum(void);
int SpectrumWork_GetScannedGraph(double** wavelengths, double** values, int* count);
int SpectrumWork_FreeGraph(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace accessories {

using SpectrumVoidFn = int (*)();
using SpectrumInitFn = int (*)(int, int, int, int, int);
using SpectrumGraphFn = int (*)(double**, double**, int*);

// The library's base name; the loader adds the platform's suffix.
inline constexpr const char* kSpectrometerLibraryName = "SpectrumDll";

}  // namespace accessories
#endif
