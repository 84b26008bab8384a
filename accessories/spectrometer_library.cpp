// The spectrometer library comes from the program's own folder only: a library
// of that name in the working folder or on the loader's search path could be
// anybody's code, so the path handed to the loader is always absolute.
#include "accessories/spectrometer_library.h"

#include <array>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "accessories/library_loader.h"

namespace accessories {

namespace {

constexpr std::array<std::string_view, 7> kEntries = {
    "SpectrumWork_INIT",         "SpectrumWork_Open",        "SpectrumWork_Close",
    "SpectrumWork_SpectrumInit", "SpectrumWork_GetSpectrum", "SpectrumWork_GetScannedGraph",
    "SpectrumWork_FreeGraph"};

}  // namespace

std::string SpectrometerLibraryFile() {
    return PlatformLibraryName(kSpectrometerLibraryName);
}

std::string ExecutableFolderOnly() {
    return OwnProgramFolder();
}

bool LoadSpectrometerLibrary(SpectrometerLibrary& library, const std::string& folder) {
    library = SpectrometerLibrary{};
    std::unique_ptr<LoadedLibrary> loaded =
        LoadedLibrary::Load(folder, kSpectrometerLibraryName, kEntries);
    if (!loaded) return false;
    SpectrometerLibrary found;
    found.init = reinterpret_cast<SpectrumVoidFn>(loaded->Entry(0));
    found.open = reinterpret_cast<SpectrumVoidFn>(loaded->Entry(1));
    found.close = reinterpret_cast<SpectrumVoidFn>(loaded->Entry(2));
    found.configure = reinterpret_cast<SpectrumInitFn>(loaded->Entry(3));
    found.acquire = reinterpret_cast<SpectrumVoidFn>(loaded->Entry(4));
    found.scannedGraph = reinterpret_cast<SpectrumGraphFn>(loaded->Entry(5));
    found.freeGraph = reinterpret_cast<SpectrumVoidFn>(loaded->Entry(6));
    // The entry points stay callable for the rest of the run, as the library
    // has no way to say it can be let go of: the loaded library is kept here.
    static std::mutex keptLock;
    static std::vector<std::unique_ptr<LoadedLibrary>> kept;
    found.library = loaded.get();
    {
        std::lock_guard lock(keptLock);
        kept.push_back(std::move(loaded));
    }
    library = found;
    return true;
}

}  // namespace accessories
