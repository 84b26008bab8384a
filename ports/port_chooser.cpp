/*
 * Runs the port chooser inside a product panel: it lists the ports, opens and closes the link and
 * shows the link's state. AttachPortChooser loads the panel and tries the saved port; after that
 * the ring's handler leads to ChoosePort, and a lost link goes through LinkLost and AwaitDevice to
 * DeviceReturned. They share one PortChooser record, which holds the panel and control ids, the
 * awaited port and the hooks into the rest of the program. InitPortChooser must run before
 * AttachPortChooser, because it zeroes those ids, and CloseLink shuts the link down once.
 */
#include "ports/port_chooser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "core/config.h"
#include "link/port.h"
#include "link/port_description.h"
#include "link/port_map.h"
#include "link/write_pacing.h"
#include "panels/toolkit.h"
#include "ports/port_ring.h"

namespace ports {

namespace {

using namespace std::chrono_literals;

// Skips an empty hook, so the owner of the record may leave out services it does not need.
template <class Hook, class... Args>
void Call(const Hook& hook, Args&&... args) {
    if (hook) hook(std::forward<Args>(args)...);
}

// The record's port must be set before any function that sends, opens, closes or shows a connected
// link.
serial::Port& Port(PortChooser& record) {
    return *record.port;
}

// Blocks the caller for the whole pause, through the sleep service when one is set.
void Pause(const PortChooser& record, std::chrono::milliseconds pause) {
    const auto& sleep = record.services.sleep;
    if (sleep)
        sleep(pause);
    else
        std::this_thread::sleep_for(pause);
}

int PanelInt(int panel, tk::Attr attr) {
    return static_cast<int>(tk::GetPanelAttrInt(panel, attr));
}

void SetPanelInt(int panel, tk::Attr attr, int value) {
    tk::SetPanelAttribute(panel, attr, static_cast<long long>(value));
}

// The lower bound of 0 keeps the top left corner visible when the panel is larger than the screen:
// 1000 wide on 800 would give -100 and is placed at 0.
void CentreOnScreen(int panel) {
    int screenWidth = kScreenWidth, screenHeight = kScreenHeight;
    tk::ScreenSize(screenWidth, screenHeight);
    SetPanelInt(panel, tk::Attr::Left,
                std::max(0, (screenWidth - PanelInt(panel, tk::Attr::Width)) / 2));
    SetPanelInt(panel, tk::Attr::Top,
                std::max(0, (screenHeight - PanelInt(panel, tk::Attr::Height)) / 2));
}

// Runs after each successful open, and also without an open port when force_open is set.
void Bind(PortChooser& record) {
    Call(record.services.bindPanel, record.productPanel);
}

void ShowStatusText(PortChooser& record, const std::string& text) {
    const int chooser = record.chooserPanel.load();
    if (chooser > 0) tk::SetCtrlVal(chooser, record.statusCtrl.load(), text);
}

// Changes the shared and displayed state only. The port is not closed here; ChoosePort does that,
// or opens another one, after this call.
void MarkLinkDown(PortChooser& record) {
    const LinkServices& services = record.services;
    Call(services.setConnected, false);
    Call(services.setExchangeStopped, true);
    Call(services.deleteGraphs);
    ShowLinkState(record, kColourRed);
}

// A program started by "Save Configuration and Reload" may find the one before
// it still letting go of the port: it waits for that, within a bound, before
// calling the port taken. A port nobody holds is not waited for.
constexpr auto kReleaseWait = 3s;

// Tries once before looking for a holder, then again every 100 ms. A failure with no mapped path
// or no holder returns at once; the caller gets the reason through TellOpenProblem.
bool OpenWhenReleased(PortChooser& record, int number) {
    const auto until = std::chrono::steady_clock::now() + kReleaseWait;
    while (serial::OpenPort(Port(record), number) != 1) {
        const std::string path = serial::MappedPath(number);
        if (path.empty() || serial::PortHolder(path).empty() ||
            std::chrono::steady_clock::now() >= until)
            return false;
        Pause(record, 100ms);
    }
    return true;
}

// Modifier bits are masked away, so Enter with Shift held still matches.
bool IsKey(int eventData, int key) {
    return (eventData & tk::KEY_VKEY_MASK) == key;
}

// Modifier bits stay in the comparison, so F10 matches but Shift+F10 does not.
bool IsPlainKey(int eventData, int key) {
    return (eventData & (tk::KEY_VKEY_MASK | tk::KEY_MODIFIER_MASK)) == key;
}

void ChoosePort(PortChooser& record, int panel, int ring) {
    std::string value;
    tk::GetCtrlVal(panel, ring, value);
    if (value.find("COM") != std::string::npos) {
        // The number starts after the three letters: "COM12" gives 12, and a bare "COM" gives 0.
        const int number = value.size() > 3 ? std::atoi(value.c_str() + 3) : 0;
        // Choosing the port that is already open must not drop a working link.
        if (number == Port(record).portNumber.load()) return;
        // The operator's choice replaces waiting for an unplugged device.
        StopAwaitingDevice(record);
        MarkLinkDown(record);
        // The exchange has just been told to stop; this gives work on the old link half a second
        // to see that before the port changes.
        Pause(record, 500ms);
        if (serial::OpenPort(Port(record), number) == 1) {
            Bind(record);
        } else {
            MarkLinkDown(record);
            TellOpenProblem(record, number);
        }
    } else if (value.find("Refresh") != std::string::npos) {
        StopAwaitingDevice(record);
        // Sent first, while the port is still open; the close comes at the end of this branch.
        serial::WriteLine(Port(record), "I:", serial::Pacing::AtOnce);
        Call(record.services.showLedsOff);
        CompactLayout(record);
        FillPortList(record, panel, ring);
        MarkLinkDown(record);
        Pause(record, 100ms);
        serial::ClosePort(Port(record));
        Call(record.services.setConnected, false);
    }
}

}  // namespace

std::vector<std::string> ListPorts(const LinkServices& services) {
    return services.listPorts ? services.listPorts() : PortNames(serial::SystemSerialDevices());
}

std::string PortItemLabel(const LinkServices& services, const std::string& port) {
    return services.describePort ? services.describePort(port) : serial::PortLabel(port);
}

// Turns the mapped port numbers into the "COM" names that ChoosePort parses back, for example 7
// into "COM7".
std::vector<std::string> PortNames(serial::SerialDeviceSource& devices) {
    std::vector<std::string> names;
    for (const serial::PortEntry& entry : serial::ListMappedPorts(devices))
        names.push_back("COM" + std::to_string(entry.number));
    return names;
}

// Leaves the port and the services as the owner set them. Emptying the told problems lets each of
// them raise its pop-up again.
void InitPortChooser(PortChooser& record) {
    record.placeholderCtrl = 0;
    record.chooserPanel.store(0);
    record.productPanel = 0;
    record.portRing.store(0);
    record.chooserHeight = record.chooserWidth = 0;
    record.productHeight = record.productWidth = 0;
    record.statusCtrl.store(0);
    record.closed.store(false);
    StopAwaitingDevice(record);
    std::lock_guard lock(record.toldMutex);
    record.toldProblems.clear();
}

// The port ring is asked first; when it reports the hang-up as its own, the chooser's link is left
// alone. Without a loaded chooser nothing follows.
void PortHungUp(PortChooser& chooser, PortRing& ring, int portNumber) {
    if (RingPortHungUp(ring)) return;
    if (chooser.chooserPanel.load() > 0) LinkLost(chooser, portNumber);
}

void LinkLost(PortChooser& record, int portNumber) {
    // This writes "Fail connect" into the status, so it has to come before the "Disconnected" text
    // that replaces it.
    MarkLinkDown(record);
    // Said in the status, not in a pop-up: an unplug is no error to confirm.
    ShowStatusText(record, "Disconnected");
    Call(record.services.showLedsOff);
    Call(record.services.markLogGap, std::string_view("link lost"));
    // Once the link was closed on purpose, no watch may start, or a returning device would be
    // awaited during shutdown.
    if (record.closed.load()) return;
    AwaitDevice(record, portNumber, true);
}

// Returns false when the number has no mapped path, else what the watch answers. With afterLoss
// set, the return is marked in the log as the end of a gap.
bool AwaitDevice(PortChooser& record, int portNumber, bool afterLoss) {
    const std::string path = serial::MappedPath(portNumber);
    if (path.empty()) return false;
    // Both values are stored before the watch starts, because its callback leads to
    // DeviceReturned, which reads them.
    record.lostLink.store(afterLoss);
    record.awaitedPort.store(portNumber);
    // The callback opens nothing itself but posts the work as a deferred call. It holds the record
    // by reference, so the record must outlive the watch and any call already posted.
    return record.returnWatch.Watch(path, [&record, portNumber] {
        tk::PostDeferredCall([&record, portNumber] { DeviceReturned(record, portNumber); });
    });
}

void DeviceReturned(PortChooser& record, int portNumber) {
    // A posted call can arrive late. If the wait was stopped meanwhile, awaitedPort is 0; if
    // another port is awaited, the numbers differ; both end here.
    if (record.closed.load() || record.awaitedPort.load() != portNumber) return;
    if (Port(record).portNumber.load() > 0) {
        StopAwaitingDevice(record);
        return;
    }
    if (serial::OpenPort(Port(record), portNumber) != 1) {
        // Not ready yet (or held by another program): the watch calls again.
        serial::TakeOpenProblem(Port(record));
        return;
    }
    // Read before StopAwaitingDevice, which resets the flag.
    const bool lost = record.lostLink.load();
    StopAwaitingDevice(record);
    // A device first seen now is not in the list yet; the link's state selects it.
    if (const int chooser = record.chooserPanel.load(); chooser > 0)
        FillPortList(record, chooser, record.portRing.load());
    if (lost)
        Call(record.services.markLogGap, std::string_view("link back"));
    else
        ShowStatusText(record, " ");  // no longer waiting; the identification says "Connected"
    Bind(record);
}

// Clearing the number turns away a DeviceReturned call that is already queued, which stopping the
// watch alone would not do. May be called when nothing is awaited.
void StopAwaitingDevice(PortChooser& record) {
    record.awaitedPort.store(0);
    record.lostLink.store(false);
    record.returnWatch.Stop();
}

void AttachPortChooser(PortChooser& record, int productPanel, int placeholderCtrl) {
    record.productPanel = productPanel;
    record.placeholderCtrl = placeholderCtrl;
    std::string error;
    const int chooser = tk::LoadPanel(productPanel, "COMCombo.uir", 1, &error);
    if (chooser < 0) {
        // Without its chooser the panel cannot reach a device; whoever installed
        // the program learns why.
        std::fprintf(stderr, "qnl: cannot open the port chooser: %s\n", error.c_str());
        return;
    }
    record.chooserPanel.store(chooser);
    tk::SetPanelAttribute(chooser, tk::Attr::ScaleContentsOnResize, 1LL);

    // The sizes are taken before CompactLayout changes both panels; RestoreLayout and
    // CompactLayout work from these stored values.
    record.productHeight = PanelInt(productPanel, tk::Attr::Height);
    record.productWidth = PanelInt(productPanel, tk::Attr::Width);
    record.chooserHeight = PanelInt(chooser, tk::Attr::Height);
    record.chooserWidth = PanelInt(chooser, tk::Attr::Width);

    CompactLayout(record);
    tk::DisplayPanel(chooser);
    BindChooserControls(record, chooser);

    const int savedPort = core::ReadIniInt("Section", "COM_Port", -1);
    const int forceOpen = core::ReadIniInt("DEBUG", "force_open", 0);
    // A forced panel gets its full layout and is bound with no port opened, and the saved port is
    // not tried.
    if (forceOpen == 1) {
        RestoreLayout(record);
        Bind(record);
        return;
    }
    // A missing entry reads as -1, so the chooser simply stays open for the operator.
    if (savedPort < 1) return;
    if (OpenWhenReleased(record, savedPort)) {
        Bind(record);
        return;
    }
    // One the operator is not allowed to open is shown failed, with the reason.
    if (TellOpenProblem(record, savedPort)) return;
    // A device not plugged in yet (or a simulator not started yet) is opened
    // when it appears, as after an unplug.
    const std::string path = serial::MappedPath(savedPort);
    // Waiting makes sense only for a path that does not exist yet. F_OK tests existence alone, not
    // the right to open it.
    if (path.empty() || ::access(path.c_str(), F_OK) == 0) return;
    if (AwaitDevice(record, savedPort, false)) ShowStatusText(record, "Waiting for " + path);
}

// Controls are recognised by a part of their constant name. The handlers receive the record's
// address, so it must stay valid while the panel can raise events.
void BindChooserControls(PortChooser& record, int chooserPanel) {
    for (int c = tk::GetFirstCtrl(chooserPanel); c != 0; c = tk::GetNextCtrl(chooserPanel, c)) {
        const std::string name = tk::GetCtrlConstantName(chooserPanel, c);
        if (name.find("PORTCOMBO") != std::string::npos) {
            tk::InstallCtrlCallback(chooserPanel, c, ChooserSelectHandler, &record);
            CompactLayout(record);
            record.portRing.store(c);
            FillPortList(record, chooserPanel, c);
        }
        if (name.find("EXIT_BUTTON") != std::string::npos)
            tk::InstallCtrlCallback(chooserPanel, c, ChooserExitHandler, &record);
        if (name.find("CONNECT_STATUS") != std::string::npos) record.statusCtrl.store(c);
    }
}

// The label may describe the device, but the item's value stays the plain port name, which
// ChoosePort parses and ShowLinkState uses to select the open port. Ends with item 0 selected.
void FillPortList(const PortChooser& record, int panel, int ringCtrl) {
    tk::ClearListCtrl(panel, ringCtrl);
    tk::InsertListItem(panel, ringCtrl, -1, kRefreshItem, std::string(kRefreshItem));
    for (const std::string& port : ListPorts(record.services))
        tk::InsertListItem(panel, ringCtrl, -1, PortItemLabel(record.services, port), port);
    tk::SetCtrlIndex(panel, ringCtrl, 0);
}

// A commit and the Enter key take the same path to ChoosePort. F10 and F11 count only without
// modifiers.
int ChooserSelectHandler(int panel, int control, int event, void* data, int eventData1, int) {
    if (!data) return 0;
    PortChooser& record = *static_cast<PortChooser*>(data);
    const bool keyPress = event == tk::EVENT_KEYPRESS;
    if (event == tk::EVENT_COMMIT || (keyPress && IsKey(eventData1, tk::VKEY_ENTER))) {
        ChoosePort(record, panel, control);
    } else if (keyPress && IsPlainKey(eventData1, tk::VKEY_F10)) {
        Call(record.services.openDialog, std::string("DebugFile.uir"));
        // The traffic display of the debug console counts its times from here.
        Call(record.services.setConnectTime, tk::CurrentDateTime());
    } else if (keyPress && IsPlainKey(eventData1, tk::VKEY_F11)) {
        Call(record.services.showMessages);
    }
    return 0;
}

int ChooserExitHandler(int, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    // The link is closed before the user interface is told to quit, so the closing lines are sent
    // first.
    CloseLink(*static_cast<PortChooser*>(data));
    tk::QuitUserInterface(0);
    return 0;
}

// Needs the port still open. The pause after each line gives it time to leave before the caller
// closes the port, and makes the whole call last at least 400 ms when the pauses really sleep.
void SendClosingLines(PortChooser& record) {
    serial::WriteLine(Port(record), "O:0", serial::Pacing::AtOnce);
    Pause(record, 200ms);
    serial::WriteLine(Port(record), "I:", serial::Pacing::AtOnce);
    Pause(record, 200ms);
}

// The text line is created the first time scripts are on, then found again by name. Switching off
// empties and hides it instead of deleting it.
void ShowScriptState(PortChooser& record, bool on, int scripts) {
    const int chooser = record.chooserPanel.load();
    if (chooser <= 0 || !tk::PanelExists(chooser)) return;
    int line = tk::GetCtrlByName(chooser, kScriptStateCtrl);
    if (line <= 0) {
        if (!on) return;
        // Above the exit button, beside the port list's label: room in both layouts.
        line = tk::NewCtrl(chooser, tk::Kind::TextMessage, tk::ValueType::Text, kScriptStateCtrl,
                           "", 2, 200, 92, 16);
        if (line <= 0) return;
    }
    const std::string text = "Scripts: " + std::to_string(scripts);
    tk::SetCtrlVal(chooser, line, on ? text : std::string());
    tk::SetCtrlAttribute(chooser, line, tk::Attr::Visible, on ? 1LL : 0LL);
}

void CloseLink(PortChooser& record) {
    std::lock_guard lock(record.closeMutex);
    // A second caller waits on the mutex and then leaves here. Since closed is set under the same
    // lock, the closing lines are not sent twice.
    if (record.closed.load()) return;
    StopAwaitingDevice(record);
    const LinkServices& services = record.services;
    Call(services.closeFilterWheel);
    Call(services.closeAccessories);
    Call(services.stopGraph);
    // The exchange is told to stop before the closing lines go out, and the port is closed only
    // after them.
    Call(services.setExchangeStopped, true);
    SendClosingLines(record);
    Call(services.closeLog);
    serial::ClosePort(Port(record));
    serial::FinishWriteStatus(Port(record).pacing);
    record.closed.store(true);
    Call(services.close3DMap);
}

// Only kColourRed means failure; every other colour shows "Connected". The result is 1 either way.
int ShowLinkState(PortChooser& record, int colour) {
    const int chooser = record.chooserPanel.load();
    const int status = record.statusCtrl.load();
    tk::SetCtrlAttribute(chooser, status, tk::Attr::BackColor, static_cast<long long>(colour));
    if (colour == kColourRed) {
        tk::SetCtrlVal(chooser, status, "Fail connect");
        return 1;
    }
    tk::SetCtrlVal(chooser, status, "Connected");
    // With no port open (a forced panel) there is no item to select.
    const int open = Port(record).portNumber.load();
    // Selects by item value, so the list should already contain the port; DeviceReturned refills
    // it before binding for that reason.
    if (open > 0) tk::SetCtrlVal(chooser, record.portRing.load(), "COM" + std::to_string(open));
    return 1;
}

// Shrinks the product panel to the chooser plus a strip of 20 above it: a chooser 300 wide and 200
// high gives a product panel of 300 by 220. Needs the sizes stored by AttachPortChooser.
void CompactLayout(PortChooser& record) {
    const int product = record.productPanel;
    const int chooser = record.chooserPanel.load();
    SetPanelInt(product, tk::Attr::Height, record.chooserHeight + 20);
    SetPanelInt(product, tk::Attr::Width, record.chooserWidth);
    SetPanelInt(chooser, tk::Attr::Height, record.chooserHeight);
    SetPanelInt(chooser, tk::Attr::Width, record.chooserWidth);
    SetPanelInt(chooser, tk::Attr::Left, 0);
    SetPanelInt(chooser, tk::Attr::Top, 20);
    CentreOnScreen(product);
}

void RestoreLayout(PortChooser& record) {
    const int product = record.productPanel;
    const int chooser = record.chooserPanel.load();
    const int placeholder = record.placeholderCtrl;
    // Set before the resizing below, so that the chooser's contents scale with it.
    tk::SetPanelAttribute(chooser, tk::Attr::ScaleContentsOnResize, 1LL);
    SetPanelInt(product, tk::Attr::Height, record.productHeight);
    SetPanelInt(product, tk::Attr::Width, record.productWidth);
    auto at = [&](tk::Attr attr) {
        return static_cast<int>(tk::GetCtrlAttrInt(product, placeholder, attr));
    };
    // Leaves a margin of 2 on each side of the placeholder: at left 10 and width 200, the chooser
    // starts at 12 and is 196 wide.
    SetPanelInt(chooser, tk::Attr::Left, at(tk::Attr::Left) + 2);
    SetPanelInt(chooser, tk::Attr::Top, at(tk::Attr::Top) + 2);
    SetPanelInt(chooser, tk::Attr::Width, at(tk::Attr::Width) - 4);
    SetPanelInt(chooser, tk::Attr::Height, at(tk::Attr::Height) - 4);
    CentreOnScreen(product);
}

// With the grow-only flag each side keeps the larger value: 800 by 600 asked for 1000 by 500
// becomes 1000 by 600. Without that flag the call counts as a change even for equal sizes. Without
// the apply flag the size is only stored, for the next RestoreLayout.
int SetProductSize(PortChooser& record, int width, int height, int flags) {
    int newHeight = height, newWidth = width;
    bool changed = true;
    if (flags & kParentSizeGrowOnly) {
        newHeight = std::max(record.productHeight, height);
        newWidth = std::max(record.productWidth, width);
        changed = newHeight != record.productHeight || newWidth != record.productWidth;
    }
    record.productHeight = newHeight;
    record.productWidth = newWidth;
    if ((flags & kParentSizeApply) && changed) RestoreLayout(record);
    return changed ? 1 : 0;
}

// True means there was a problem and the status shows it, whether or not a pop-up appeared; false
// means no reason was recorded.
bool TellOpenProblem(PortChooser& record, int portNumber) {
    const std::string problem = serial::TakeOpenProblem(Port(record));
    if (problem.empty()) return false;
    ShowLinkState(record, kColourRed);
    {
        std::lock_guard lock(record.toldMutex);
        // The text alone is the key, so the same problem on another port raises no second pop-up.
        // The lock ends with this block and is not held while the pop-up is open.
        if (!record.toldProblems.insert(problem).second) return true;
    }
    tk::MessagePopup("Fail connect", "COM" + std::to_string(portNumber) + ": " + problem);
    return true;
}

}  // namespace ports
