// The LEDs' state for the stand-in spectrometer: when QNL_LED_STATE_FILE names
// a file, the simulator keeps one "<name> <power>" line per LED in it (the
// power 0 while the key switch is off), replaced whole at every change so a
// reader never sees half of it.
#pragma once

#include <string>

#include "tools/devsim/device.h"

namespace devsim {

inline constexpr const char* kLedStateVariable = "QNL_LED_STATE_FILE";

// The file's text for a device state.
std::string ledStateText(const DeviceState& state);

class LedStateFile {
  public:
    explicit LedStateFile(std::string path) : path_(std::move(path)) {}
    // Writes the file when the state differs from what it holds; an error
    // text when it cannot be written.
    std::string update(const DeviceState& state);

  private:
    std::string path_;
    std::string written_;
    bool tried_ = false;
};

}  // namespace devsim
