// Scripts drive the running program through a local socket (docs/protocol.md).
// This record holds the interface's switch (off until --listen or the
// "Allow Scripts" menu item asks for it, remembered as [Automation] Enabled)
// and its server; the composition root gives it its services and feeds it the
// program's hooks.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "automation/server.h"
#include "automation/services.h"

namespace automation {

// The configuration's section and key; --listen sets them for one run only.
inline constexpr char kSection[] = "Automation";
inline constexpr char kEnabledKey[] = "Enabled";

class Automation {
  public:
    // Before anything starts; not while it runs.
    void SetServices(Services services);

    // Listens when the configuration (or --listen) asks for it. False, with the
    // reason given to the services' problem report, when it cannot.
    bool StartAsConfigured();
    // The operator's menu item: on when off and the other way round, and
    // remembered in the configuration. The state now.
    bool Toggle();
    // Every script is told why and closed; the socket goes.
    void Stop(const std::string& why);
    bool On() const { return server_.Running(); }
    int Scripts() const { return server_.Scripts(); }

    // ---- hooks, any thread ----
    void ControlChanged(const tk::Change& change) { server_.ControlChanged(change); }
    // Every reply line; the firmware version is taken from the device's "V3" answer.
    void ReplyLine(std::string_view line);
    void LineWritten(std::string_view line) { server_.LineWritten(line); }
    // The firmware version the device told, "" before it did.
    std::string Firmware() const;

    // Where the socket of this program lives.
    std::string Path() const;

  private:
    bool Start();

    Services services_;
    Server server_;
    mutable std::mutex firmwareMutex_;
    std::string firmware_;
};

}  // namespace automation
