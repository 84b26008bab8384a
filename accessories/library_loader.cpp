/*
 * Finds a shared library beside the executable or in the installed library folder, opens it by
 * full path and collects the addresses of the requested entry points. LoadFromProgramFolder picks
 * the folder and passes it to Load, which checks folder and name before touching the file. Small
 * per-platform helpers hide the system calls. The resulting object owns the handle, so addresses
 * from Entry hold only while it lives.
 */
#include "accessories/library_loader.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace accessories {

namespace fs = std::filesystem;

namespace {

void Tell(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
}

#if defined(_WIN32)
void* OpenFile(const std::string& path, std::string& error) {
    // The full path, and the folder of the library itself for its own
    // dependencies: the search order never reaches the current folder.
    HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) error = "cannot be loaded";
    return reinterpret_cast<void*>(h);
}
// Null when the library exports no such name; Load treats that as a failure of the whole library.
void* FindEntry(void* handle, const std::string& name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}
void CloseFile(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* OpenFile(const std::string& path, std::string& error) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // instead of a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
    // afterwards.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror may return null, and building a string from null is undefined, hence the
        // fallback text.
        const char* text = dlerror();
        error = text ? text : "cannot be loaded";
    }
    return h;
}
void* FindEntry(void* handle, const std::string& name) {
    return dlsym(handle, name.c_str());
}
void CloseFile(void* handle) {
    dlclose(handle);
}
#endif

// Separators and colons are refused because joining a path with an absolute name would replace the
// folder, and "../x" would climb out of it.
bool PlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

std::string OwnProgramFolder() {
#if defined(__linux__)
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return {};
    return exe.parent_path().string();
#elif defined(_WIN32)
    char buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A result equal to the buffer size means the path was cut off, so it counts as unknown.
    if (n == 0 || n >= MAX_PATH) return {};
    return fs::path(std::string(buffer, n)).parent_path().string();
#else
    // An empty folder makes Load refuse, so nothing is loaded on other platforms.
    return {};
#endif
}

std::string PlatformLibraryName(std::string_view name) {
#if defined(_WIN32)
    constexpr std::string_view kSuffix = ".dll";
#elif defined(__APPLE__)
    constexpr std::string_view kSuffix = ".dylib";
#else
    constexpr std::string_view kSuffix = ".so";
#endif
    return std::string(name) + std::string(kSuffix);
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_) CloseFile(handle_);
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::Load(const std::string& folder, std::string_view name,
                                                   std::span<const std::string_view> entries,
                                                   std::string* problem) {
    if (folder.empty() || !fs::path(folder).is_absolute()) {
        Tell(problem, "no program folder to load from");
        return nullptr;
    }
    if (!PlainFileName(name)) {
        Tell(problem, "not a plain library name: " + std::string(name));
        return nullptr;
    }
    const std::string path = (fs::path(folder) / PlatformLibraryName(name)).string();
    std::string error;
    void* handle = OpenFile(path, error);
    if (!handle) {
        Tell(problem, path + ": " + error);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. The handle is stored before
    // the entries are searched, so an early return below closes the file through the destructor.
    std::unique_ptr<LoadedLibrary> library(new LoadedLibrary);
    library->handle_ = handle;
    library->path_ = path;
    for (std::string_view entry : entries) {
        void* address = FindEntry(handle, std::string(entry));
        // A library without one of its entry points is not the library the
        // program expects: calling a part of it would be a guess.
        if (!address) {
            Tell(problem, path + ": no entry point " + std::string(entry));
            return nullptr;
        }
        // Addresses are appended in the order of the names, which is what gives Entry its index.
        library->entries_.push_back(address);
    }
    return library;
}

std::string LibraryFolderFor(std::string_view name) {
    const std::string folder = OwnProgramFolder();
    // An installed program keeps its libraries in <prefix>/lib/qnl, beside
    // <prefix>/bin: still the program's own folder, found from the executable.
    std::error_code ec;
    // With the executable in /opt/app/bin and no library there, /opt/app/lib/qnl is tried. The
    // error code keeps exists from throwing on a file system error. When neither place has the
    // file, the program's folder is returned and Load reports the path it tried there.
    if (!folder.empty() && !fs::exists(fs::path(folder) / PlatformLibraryName(name), ec)) {
        const fs::path installed = fs::path(folder).parent_path() / "lib" / "qnl";
        if (fs::exists(installed / PlatformLibraryName(name), ec)) return installed.string();
    }
    return folder;
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::LoadFromProgramFolder(
    std::string_view name, std::span<const std::string_view> entries, std::string* problem) {
    return Load(LibraryFolderFor(name), name, entries, problem);
}

}  // namespace accessories
