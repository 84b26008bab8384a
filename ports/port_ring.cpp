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

namespace {

// Lets the operator open a serial port from a list ring inside the start panel, which stays shrunk
// around that ring until a port opens. Attaching installs the select handler, shrinks the panel
// and fills the list; a choice then stops the exchange, opens the port and binds the panel, or
// turns the ring red. A hang-up reported later goes to the ring recorded as having opened the
// port. All of this shares one PortRing record, so the full-size geometry must be saved by the
// compact step before a restore can use it.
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

void ShowFailed(PortRing& r, int panel, int control) {
    // The colour is read only on the first failure of this ring; a second failure in a row would
    // otherwise save red as the ring's own colour.
    if (!r.red || r.failedPanel != panel || r.failedControl != control) {
        r.failedPanel = panel;
        r.failedControl = control;
        r.ownColour = Attr(panel, control, tk::Attr::TextColor);
        r.red = true;
    }
    SetAttr(panel, control, tk::Attr::TextColor, kRed);
}

void ShowOpened(PortRing& r, int panel, int control) {
    if (r.red && r.failedPanel == panel && r.failedControl == control)
        SetAttr(panel, control, tk::Attr::TextColor, r.ownColour);
    r.red = false;
}

void StopExchange(const PortRing& r) {
    const LinkServices& services = r.services;
    if (services.setConnected) services.setConnected(false);
    if (services.setExchangeStopped) services.setExchangeStopped(true);
}

void ShowLinkDown(PortRing& r, int panel, int control) {
    if (const auto& deleteGraphs = r.services.deleteGraphs) deleteGraphs();
    ShowFailed(r, panel, control);
}

void Disconnected(PortRing& r, int panel, int control) {
    StopExchange(r);
    ShowLinkDown(r, panel, control);
}

bool IsEnterKey(int data) {
    // The mask drops the modifier bits, so Enter counts with Shift or Ctrl held too.
    return (data & tk::KEY_VKEY_MASK) == tk::VKEY_ENTER;
}

bool IsPlainF10(int data) {
    // Modifier bits stay in the comparison, so Shift+F10 does not match.
    return (data & (tk::KEY_VKEY_MASK | tk::KEY_MODIFIER_MASK)) == tk::VKEY_F10;
}

}  // namespace

// The window shows nothing but the ring until a port is open.
void CompactRingLayout(PortRing& r, int panel, int control) {
    // Already small around this ring: the sizes read below would be the shrunken ones.
    if (r.shrunk && control == r.control) return;
    r.shrunk = true;
    r.control = control;
    r.panelY = static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Height));
    r.panelX = static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Width));
    r.left = Attr(panel, control, tk::Attr::Left);
    r.top = Attr(panel, control, tk::Attr::Top);
    r.width = Attr(panel, control, tk::Attr::Width);
    r.height = Attr(panel, control, tk::Attr::Height);
    SetAttr(panel, control, tk::Attr::Left, 50);
    SetAttr(panel, control, tk::Attr::Top, 50);
    // The ring sits at 50, 50, so the panel ends exactly at its edges: a ring 200 wide and 24 high
    // gives a panel 250 by 74.
    SetPanel(panel, tk::Attr::Height, r.height + 50);
    SetPanel(panel, tk::Attr::Width, r.width + 50);
}

void RestoreRingLayout(PortRing& r, int panel) {
    r.shrunk = false;
    SetPanel(panel, tk::Attr::Height, r.panelY);
    SetPanel(panel, tk::Attr::Width, r.panelX);
    SetAttr(panel, r.control, tk::Attr::Left, r.left);
    SetAttr(panel, r.control, tk::Attr::Top, r.top);
}

void FillRingPorts(PortRing& r, int panel, int control) {
    tk::ClearListCtrl(panel, control);
    // The label is for the operator; the value is the plain port name, which the select handler
    // parses.
    for (const std::string& port : ListPorts(r.services))
        tk::InsertListItem(panel, control, -1, PortItemLabel(r.services, port), port);
    // Comes last, so with no ports it is the only entry and the one selected.
    tk::InsertListItem(panel, control, -1, "Refresh", std::string("Refresh"));
    tk::SetCtrlIndex(panel, control, 0);
}

void AttachPortRing(PortRing& record, int panel, int control) {
    // The toolkit keeps a bare pointer to the record, which must outlive the callback.
    tk::InstallCtrlCallback(panel, control, RingSelectHandler, &record);
    CompactRingLayout(record, panel, control);
    FillRingPorts(record, panel, control);
}

int RingSelectHandler(int panel, int control, int event, void* data, int eventData1, int) {
    if (!data) return 0;
    PortRing& r = *static_cast<PortRing*>(data);
    const bool choose =
        event == tk::EVENT_COMMIT || (event == tk::EVENT_KEYPRESS && IsEnterKey(eventData1));
    if (!choose) {
        if (event == tk::EVENT_KEYPRESS && IsPlainF10(eventData1))
            if (const auto& open = r.services.openDialog) open("DebugFile.uir");
        return 0;
    }
    const LinkServices& services = r.services;
    std::string value;
    tk::GetCtrlVal(panel, control, value);
    if (const auto at = value.find("COM"); at != std::string::npos) {
        // Skips the three letters and reads the digits: "COM12" gives 12.
        const int number = std::atoi(value.c_str() + at + 3);
        // Choosing the port that is already open leaves the running link untouched.
        if (number == (services.openPortNumber ? services.openPortNumber() : -1)) return 0;
        // The exchange threads would otherwise go on with the port being replaced.
        StopExchange(r);
        // Cleared before the attempt, so a failed open leaves no ring to be told of a hang-up.
        r.openedPanel = r.openedControl = 0;
        if (services.openPort && services.openPort(number) == 1) {
            // An unplugged device closes the port by itself (RingPortHungUp).
            r.openedPanel = panel;
            r.openedControl = control;
            ShowOpened(r, panel, control);
            RestoreRingLayout(r, panel);
            if (services.bindPanel) services.bindPanel(panel);
        } else {
            // The exchange was stopped above, so only the graphs and the colour remain to be done.
            ShowLinkDown(r, panel, control);
        }
    } else if (value.find("Refresh") != std::string::npos) {
        CompactRingLayout(r, panel, control);
        FillRingPorts(r, panel, control);
        // The exchange is told to stop before the pause and the close, so the port is not closed
        // while the engine still counts as connected.
        Disconnected(r, panel, control);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Forgotten before the close, so a hang-up reported from here on finds no ring and
        // RingPortHungUp returns false.
        r.openedPanel = r.openedControl = 0;
        if (services.closePort) services.closePort();
        if (services.setConnected) services.setConnected(false);
    }
    return 0;
}

bool RingPortHungUp(PortRing& r) {
    // Reads and clears in one step, so a second report of the same hang-up returns false. The
    // panel keeps its full size.
    const int panel = std::exchange(r.openedPanel, 0);
    const int control = std::exchange(r.openedControl, 0);
    if (panel <= 0) return false;
    Disconnected(r, panel, control);
    return true;
}

void FillProductRing(int panel, int control) {
    tk::ClearListCtrl(panel, control);
    tk::InsertListItem(panel, control, -1, "Select Product", std::string());
    // Shows the product's name and carries its ini key as the value.
    for (const auto& [number, name] : core::ReadIniSection("PRODUCT_NAME"))
        tk::InsertListItem(panel, control, -1, name, number);
}

}  // namespace ports
