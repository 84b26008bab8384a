// Start-up shared by the engine's fuzz targets: a headless toolkit over the
// shipped definitions (plus the target's own), and writes that never wait.
#pragma once

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/config.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/toolkit.h"

namespace fuzzsupport {

// A folder with links to the shipped definitions, where a target adds its own.
inline std::filesystem::path DefinitionsFolder() {
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("qnl_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(d / "definitions");
        for (const auto& e : fs::directory_iterator(fs::path(QNL_BIN_DIR) / "definitions"))
            fs::create_symlink(e.path(), d / "definitions" / e.path().filename());
        core::SetProgramFolderOverride(d.string());
        static const fs::path removeAtExit = d;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        return d / "definitions";
    }();
    return dir;
}

// The records a fuzz target works on, made at its first input: a port that
// no device is behind (every line is taken as written) and an engine on it.
struct Records {
    Records() {
        serial::InitPort(port);
        port.ring = &ring;
        serial::SetPacingClock(port.pacing, nullptr, [](std::chrono::milliseconds) {});
        context.port = &port;
    }
    serial::ReceiveRing ring;
    serial::Port port;
    engine::Context context;
};

inline Records& Fuzzed() {
    static Records records;
    return records;
}

inline void StartToolkit() {
    engine::InitContext(Fuzzed().context);
    tk::Init(std::make_unique<tk::HeadlessFrontEnd>(), DefinitionsFolder().string());
    // Inputs start deferred actions (templates, "BX"). No event loop ever runs here:
    // what waits for one gives up at once, and the actions do not linger between inputs.
    tk::BeginClosing();
    Fuzzed().context.deferredPauseMs.store(0);
    std::atexit([] { tk::WaitForPool(); });
}

// The deferred actions an input started are over before the next input.
inline void Settle() {
    tk::WaitForPool();
}

}  // namespace fuzzsupport
