// How often a thread of this process has been woken: what a thread that is to
// sleep until it is told must not be doing by itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

// Context switches (voluntary and forced) of this process's thread named
// `name`, the first one found; -1 when there is none.
inline long ThreadSwitches(const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    }
    return -1;
}

// True when the thread named `name` exists and was not woken once in `span`.
inline bool SleepsThrough(const std::string& name, std::chrono::milliseconds span) {
    const long before = ThreadSwitches(name);
    std::this_thread::sleep_for(span);
    return before >= 0 && ThreadSwitches(name) == before;
}

}  // namespace testsupport
