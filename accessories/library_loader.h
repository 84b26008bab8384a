// Libraries the accessories load at run time (the filter wheel's, the
// spectrometer's). They come from the program's own folder and nowhere else:
// never the current folder, never the system's search path, so a file dropped
// where the operator happens to work is not run.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace accessories {

// The folder of the running executable as the system records it; empty when
// the system cannot tell, and then nothing is loaded.
std::string OwnProgramFolder();
// Where library `name` is looked for: the executable's folder, or, when it is
// not there, <prefix>/lib/qnl beside an installed program's <prefix>/bin.
std::string LibraryFolderFor(std::string_view name);
// `name` with the platform's suffix for shared libraries.
std::string PlatformLibraryName(std::string_view name);

class LoadedLibrary {
  public:
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Loads <folder>/<name><suffix> and finds every entry point. Null, with the
    // reason in `problem`, when the folder is not absolute, the name is not a
    // plain file name, the file cannot be loaded or an entry point is missing.
    static std::unique_ptr<LoadedLibrary> Load(const std::string& folder, std::string_view name,
                                               std::span<const std::string_view> entries,
                                               std::string* problem = nullptr);
    // The same from LibraryFolderFor(name).
    static std::unique_ptr<LoadedLibrary> LoadFromProgramFolder(
        std::string_view name, std::span<const std::string_view> entries,
        std::string* problem = nullptr);

    // The address of entry point `i` of the list given to Load.
    void* Entry(std::size_t i) const { return i < entries_.size() ? entries_[i] : nullptr; }
    const std::string& path() const { return path_; }

  private:
    LoadedLibrary() = default;

    void* handle_ = nullptr;
    std::string path_;
    std::vector<void*> entries_;
};

}  // namespace accessories
