// The spectrometer library comes from the program's own folder only: a library
// of that name in the working folder or on the loader's search path could be
// anybody's code, so the path handed to the loader is always absolute.
#include "accessories/spectrometer_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace accessories {

namespace {

#if defined(__APPLE__)
constexpr const char* kLibrarySuffix = ".dylib";
#else
constexpr const char* kLibrarySuffix = ".so";
#endif

template <typename Fn>
bool Find(void* handle, const char* name, Fn& into) {
    into = reinterpret_cast<Fn>(::dlsym(handle, name));
    return into != nullptr;
}

}  // namespace

std::string SpectrometerLibraryFile() {
    return std::string(kSpectrometerLibraryName) + kLibrarySuffix;
}

std::string ExecutableFolderOnly() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return {};
    return exe.parent_path().string();
}

bool LoadSpectrometerLibrary(SpectrometerLibrary& library, const std::string& folder) {
    library = SpectrometerLibrary{};
    const std::filesystem::path dir(folder);
    if (folder.empty() || !dir.is_absolute()) return false;
    const std::string path = (dir / SpectrometerLibraryFile()).string();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    SpectrometerLibrary found;
    found.handle = handle;
    const bool all = Find(handle, "SpectrumWork_INIT", found.init) &&
                     Find(handle, "SpectrumWork_Open", found.open) &&
                     Find(handle, "SpectrumWork_Close", found.close) &&
                     Find(handle, "SpectrumWork_SpectrumInit", found.configure) &&
                     Find(handle, "SpectrumWork_GetSpectrum", found.acquire) &&
                     Find(handle, "SpectrumWork_GetScannedGraph", found.scannedGraph) &&
                     Find(handle, "SpectrumWork_FreeGraph", found.freeGraph);
    if (!all) {
        ::dlclose(handle);
        return false;
    }
    library = found;
    return true;
}

}  // namespace accessories
