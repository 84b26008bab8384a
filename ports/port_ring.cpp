// The simple port-selection ring of a start panel that carries its own
// "PORTCOMBO" ring, and the product list ring.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "core/config.h"
#include "panels/toolkit.h"
#include "ports/port_chooser.h"
#include "ports/port_ring.h"

namespace ports {

LinkServices PortRingServices;

int RingControl = 0, RingPanelY = 0, RingPanelX = 0, RingLeft = 0, RingTop = 0, RingWidth = 0,
    RingHeight = 0;

namespace {

constexpr int kRed = 0xFF0000;

int Attr(int panel, int control, tk::Attr a) {
    return static_cast<int>(tk::GetCtrlAttrInt(panel, control, a));
}

void SetAttr(int panel, int control, tk::Attr a, int v) {
    tk::SetCtrlAttribute(panel, control, a, static_cast<long long>(v));
}

void SetPanel(int panel, tk::Attr a, int v) {
    tk::SetPanelAttribute(panel, a, static_cast<long long>(v));
}

// The ring's own text colour while it shows a failure in red: a port that
// opens afterwards must not go on looking failed.
struct RingColour {
    int panel = 0, control = 0, colour = -1;
    bool red = false;
};
RingColour g_ringColour;

void ShowFailed(int panel, int control) {
    RingColour& r = g_ringColour;
    if (!r.red || r.panel != panel || r.control != control)
        r = {panel, control, Attr(panel, control, tk::Attr::TextColor), true};
    SetAttr(panel, control, tk::Attr::TextColor, kRed);
}

void ShowOpened(int panel, int control) {
    RingColour& r = g_ringColour;
    if (r.red && r.panel == panel && r.control == control)
        SetAttr(panel, control, tk::Attr::TextColor, r.colour);
    r.red = false;
}

void StopExchange() {
    const LinkServices& services = PortRingServices;
    if (services.setConnected) services.setConnected(false);
    if (services.setExchangeStopped) services.setExchangeStopped(true);
}

void ShowLinkDown(int panel, int control) {
    if (const auto& deleteGraphs = PortRingServices.deleteGraphs) deleteGraphs();
    ShowFailed(panel, control);
}

void Disconnected(int panel, int control) {
    StopExchange();
    ShowLinkDown(panel, control);
}

bool IsEnterKey(int data) {
    return (data & tk::KEY_VKEY_MASK) == tk::VKEY_ENTER;
}

bool IsPlainF10(int data) {
    return (data & (tk::KEY_VKEY_MASK | tk::KEY_MODIFIER_MASK)) == tk::VKEY_F10;
}

// The ring that opened the port, told when the port hangs up; panel 0: none.
struct RingPort {
    int panel = 0, control = 0;
};
RingPort g_openedBy;

// Set while the panel shows only the ring. "Refresh" shrinks again, and the
// full-size geometry must survive that, or restoring would keep the panel small.
bool g_shrunk = false;

}  // namespace

// The window shows nothing but the ring until a port is open.
void CompactRingLayout(int panel, int control) {
    if (g_shrunk && control == RingControl) return;
    g_shrunk = true;
    RingControl = control;
    RingPanelY = static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Height));
    RingPanelX = static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Width));
    RingLeft = Attr(panel, control, tk::Attr::Left);
    RingTop = Attr(panel, control, tk::Attr::Top);
    RingWidth = Attr(panel, control, tk::Attr::Width);
    RingHeight = Attr(panel, control, tk::Attr::Height);
    SetAttr(panel, control, tk::Attr::Left, 50);
    SetAttr(panel, control, tk::Attr::Top, 50);
    SetPanel(panel, tk::Attr::Height, RingHeight + 50);
    SetPanel(panel, tk::Attr::Width, RingWidth + 50);
}

void RestoreRingLayout(int panel) {
    g_shrunk = false;
    SetPanel(panel, tk::Attr::Height, RingPanelY);
    SetPanel(panel, tk::Attr::Width, RingPanelX);
    SetAttr(panel, RingControl, tk::Attr::Left, RingLeft);
    SetAttr(panel, RingControl, tk::Attr::Top, RingTop);
}

void FillRingPorts(int panel, int control) {
    tk::ClearListCtrl(panel, control);
    for (const std::string& port : ListPorts(PortRingServices))
        tk::InsertListItem(panel, control, -1, PortItemLabel(PortRingServices, port), port);
    tk::InsertListItem(panel, control, -1, "Refresh", std::string("Refresh"));
    tk::SetCtrlIndex(panel, control, 0);
}

int RingSelectHandler(int panel, int control, int event, void*, int eventData1, int) {
    const bool choose =
        event == tk::EVENT_COMMIT || (event == tk::EVENT_KEYPRESS && IsEnterKey(eventData1));
    if (!choose) {
        if (event == tk::EVENT_KEYPRESS && IsPlainF10(eventData1))
            if (const auto& open = PortRingServices.openDialog) open("DebugFile.uir");
        return 0;
    }
    const LinkServices& services = PortRingServices;
    std::string value;
    tk::GetCtrlVal(panel, control, value);
    if (const auto at = value.find("COM"); at != std::string::npos) {
        const int number = std::atoi(value.c_str() + at + 3);
        if (number == (services.openPortNumber ? services.openPortNumber() : -1)) return 0;
        // The exchange threads would otherwise go on with the port being replaced.
        StopExchange();
        g_openedBy = {};
        if (services.openPort && services.openPort(number) == 1) {
            // An unplugged device closes the port by itself (RingPortHungUp).
            g_openedBy = {panel, control};
            ShowOpened(panel, control);
            RestoreRingLayout(panel);
            if (services.bindPanel) services.bindPanel(panel);
        } else {
            ShowLinkDown(panel, control);
        }
    } else if (value.find("Refresh") != std::string::npos) {
        CompactRingLayout(panel, control);
        FillRingPorts(panel, control);
        Disconnected(panel, control);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_openedBy = {};
        if (services.closePort) services.closePort();
        if (services.setConnected) services.setConnected(false);
    }
    return 0;
}

bool RingPortHungUp() {
    const RingPort ring = std::exchange(g_openedBy, {});
    if (ring.panel <= 0) return false;
    Disconnected(ring.panel, ring.control);
    return true;
}

void FillProductRing(int panel, int control) {
    tk::ClearListCtrl(panel, control);
    tk::InsertListItem(panel, control, -1, "Select Product", std::string());
    for (const auto& [number, name] : core::ReadIniSection("PRODUCT_NAME"))
        tk::InsertListItem(panel, control, -1, name, number);
}

}  // namespace ports
