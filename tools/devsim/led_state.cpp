/*
 * Renders the LED powers as text and replaces the state file when that text changes, going through
 * a ".new" file beside it.
 */
#include "tools/devsim/led_state.h"

#include <cstdio>
#include <fstream>

namespace devsim {

std::string ledStateText(const DeviceState& state) {
    std::string text;
    for (std::size_t i = 0; i < state.dac.size(); ++i) {
        const std::string name = i < state.names.size() && !state.names[i].empty()
                                     ? state.names[i]
                                     : "LED" + std::to_string(i);
        text += name + " " + std::to_string(state.ledButton ? state.dac[i] : 0) + "\n";
    }
    return text;
}

std::string LedStateFile::update(const DeviceState& state) {
    std::string text = ledStateText(state);
    // Tells a first call from one whose text is unchanged, even if that text is empty.
    if (tried_ && text == written_) return {};
    tried_ = true;
    // Remembered before writing, so a failure is reported once per state, not at every call.
    written_ = text;
    const std::string next = path_ + ".new";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return "cannot write " + next;
    }
    if (std::rename(next.c_str(), path_.c_str()) != 0) return "cannot replace " + path_;
    return {};
}

}  // namespace devsim
