/*
 * Switches the script interface on and off and reports its state through the services. The
 * configured start and the menu's toggle meet in Start(), so a failure is told the same way for
 * both. The services are kept here and also handed to the server, which is why they are set before
 * either is used. Reply lines pass through to the server, leaving the firmware version behind
 * under its own lock.
 */
#include "automation/automation.h"

#include <cstdio>

#include "automation/socket_path.h"
#include "core/config.h"
#include "core/helpers.h"

namespace automation {

void Automation::SetServices(Services services) {
    services_ = services;
    server_.SetServices(std::move(services));
}

std::string Automation::Path() const {
    return ControlSocketPath(core::ConfigFilePath());
}

bool Automation::Start() {
    ServerOptions options;
    options.path = Path();
    std::string error;
    if (server_.Start(options, error)) return true;
    const std::string text = "Scripts cannot connect: " + error + ".";
    std::fprintf(stderr, "qnl: %s\n", text.c_str());
    if (services_.reportProblem) services_.reportProblem(text);
    if (services_.showState) services_.showState(false, 0);
    return false;
}

bool Automation::StartAsConfigured() {
    if (core::ReadIniInt(kSection, kEnabledKey, 0) != 1) {
        if (services_.showState) services_.showState(false, 0);
        return false;
    }
    return Start();
}

bool Automation::Toggle() {
    if (server_.Running()) {
        Stop("Scripts were turned off in the window.");
        core::WriteIniString(kSection, kEnabledKey, "0");
        return false;
    }
    // Written before the start is tried: if the socket cannot be opened, the setting stays on and
    // the next configured start tries again.
    core::WriteIniString(kSection, kEnabledKey, "1");
    return Start();
}

void Automation::Stop(const std::string& why) {
    if (!server_.Running()) return;
    server_.Stop(why);
    if (services_.showState) services_.showState(false, 0);
}

void Automation::ReplyLine(std::string_view line) {
    // "V3<digits>": the device's firmware version, asked for after it identified itself.
    if (line.size() > 2 && line[0] == 'V' && line[1] == '3') {
        std::string_view version = line.substr(2);
        while (!version.empty() && (version.back() == '\r' || version.back() == '\n'))
            version.remove_suffix(1);
        // "V3127\r\n" stores "127"; a version with other characters leaves the last one in place.
        if (core::IsAllDigits(version) != 0) {
            std::lock_guard lock(firmwareMutex_);
            firmware_ = std::string(version);
        }
    }
    server_.ReplyLine(line);
}

std::string Automation::Firmware() const {
    std::lock_guard lock(firmwareMutex_);
    return firmware_;
}

}  // namespace automation
