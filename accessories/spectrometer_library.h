// Loading the spectrometer library (accessories/spectrometer_api.h) by its
// name from one folder, and the entry points found in it.
#pragma once

#include <string>

#include "accessories/spectrometer_api.h"

namespace accessories {

class LoadedLibrary;

// The seven entry points. A library counts as loaded only with all of them;
// tests fill the pointers with fakes of their own.
struct SpectrometerLibrary {
    const LoadedLibrary* library = nullptr;  // kept for the run; null for fakes
    SpectrumVoidFn init = nullptr;
    SpectrumVoidFn open = nullptr;
    SpectrumVoidFn close = nullptr;
    SpectrumInitFn configure = nullptr;
    SpectrumVoidFn acquire = nullptr;
    SpectrumGraphFn scannedGraph = nullptr;
    SpectrumVoidFn freeGraph = nullptr;

    bool Complete() const {
        return init && open && close && configure && acquire && scannedGraph && freeGraph;
    }
};

// "SpectrumDll.so" (or the platform's suffix).
std::string SpectrometerLibraryFile();
// The folder of the running executable, asked of the system; empty when the
// system cannot say. Never the working folder.
std::string ExecutableFolderOnly();
// Loads the library from `folder` (an absolute path) and finds its entry
// points; true when all seven are there. Otherwise the library is let go and
// `library` is left empty. Nothing is searched for elsewhere.
bool LoadSpectrometerLibrary(SpectrometerLibrary& library, const std::string& folder);

}  // namespace accessories
