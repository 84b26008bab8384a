// The port chooser: the small COMCombo.uir panel through which the operator
// picks the COM port and sees whether the device answers. It owns the product
// panel's two layouts (compact around the chooser until a device answers,
// restored to full size with the chooser in its placeholder) and the closing
// sequence that ends the program's link to the device.
//
// Threads: everything here runs on the user-interface thread except
// ShowLinkState, which the engine's output thread and the error list
// call too; it only sets control values and attributes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/device_watch.h"
#include "link/port.h"

namespace serial {
class SerialDeviceSource;
}

namespace ports {

struct PortRing;

inline constexpr int kColourRed = 0xFF0000;
inline constexpr int kColourGreen = 0x00FF00;
inline constexpr int kColourBlue = 0x0000FF;

// SetProductSize flags.
inline constexpr int kParentSizeApply = 1;
inline constexpr int kParentSizeGrowOnly = 2;

// The toolkit knows no screen; panels are centred on this one, and never
// pushed past its top-left corner.
inline constexpr int kScreenWidth = 1920;
inline constexpr int kScreenHeight = 1080;

inline constexpr char kRefreshItem[] = "Select Port / Refresh";

// What the port selectors (the chooser and the in-panel ring) need of the
// engine, the time graph, the log file, the shell's dialogs and the
// accessories. The composition root fills it; tests fill it with recorders;
// an empty member does nothing.
struct LinkServices {
    // ---- control engine ----
    std::function<void(bool connected)> setConnected;
    std::function<void(bool stopped)> setExchangeStopped;
    std::function<void(double dateTime)> setConnectTime;
    // Binds the product panel and starts the exchange threads.
    std::function<void(int panel)> bindPanel;
    // The accessories and the log's file list, closed with the link.
    std::function<void()> closeAccessories;
    // ---- time graph, log file ----
    std::function<void()> deleteGraphs;
    std::function<void()> stopGraph;
    std::function<void()> closeLog;
    // A line in the log being written that marks where the device went away
    // ("link lost") and came back ("link back").
    std::function<void(std::string_view text)> markLogGap;
    // The panel's LED buttons shown off: the device was sent its closing lines
    // or restarted dark after an unplug.
    std::function<void()> showLedsOff;
    // ---- shell ----
    // Opens a dialog panel as a top-level window (the menu module's loader).
    std::function<void(const std::string& file)> openDialog;
    std::function<void()> showMessages;
    // ---- accessories ----
    std::function<void()> closeFilterWheel;
    std::function<void()> close3DMap;
    // ---- ports ----
    // Serial ports as the program names them ("COM3"), in a stable order;
    // empty: the PORTS map of the machine's devices.
    std::function<std::vector<std::string>()> listPorts;
    // The list's text for a port name ("COM5 - /dev/ttyUSB0 - maker product");
    // empty: what the system says of the port's mapped device.
    std::function<std::string(const std::string& port)> describePort;
    // The in-panel ring's port: opens port n (1 on success), closes the open
    // one, the open number or -1.
    std::function<int(int number)> openPort;
    std::function<void()> closePort;
    std::function<int()> openPortNumber;
    // The selectors' pauses; empty: a real sleep.
    std::function<void(std::chrono::milliseconds)> sleep;
};

struct PortChooser {
    PortChooser() = default;
    PortChooser(const PortChooser&) = delete;
    PortChooser& operator=(const PortChooser&) = delete;

    int placeholderCtrl = 0;
    // Read by ShowLinkState on other threads, hence atomic.
    std::atomic<int> chooserPanel{0};
    int productPanel = 0;
    std::atomic<int> portRing{0};
    int chooserHeight = 0, chooserWidth = 0;
    int productHeight = 0, productWidth = 0;
    std::atomic<int> statusCtrl{0};
    std::atomic<bool> closed{false};

    // ---- internals ----
    // The transport the chooser opens and closes; given by the owner of both.
    serial::Port* port = nullptr;
    // Set at start-up; a reset of the record leaves it as it is.
    LinkServices services;
    // Makes a second closing call wait for a running sequence, then do nothing.
    std::mutex closeMutex;
    // Open-failure reasons the operator has already been shown in this run.
    std::mutex toldMutex;
    std::set<std::string> toldProblems;
    // The device of a port that hung up is awaited on its path, to be opened
    // again when it is back; awaitedPort is that port's number, 0 when none.
    serial::DeviceWatch returnWatch;
    std::atomic<int> awaitedPort{0};
    // The awaited device was there before (an unplug), not yet seen this run.
    std::atomic<bool> lostLink{false};
};

// The ports to offer: the services' list, else the machine's PORTS map.
std::vector<std::string> ListPorts(const LinkServices& services);
// "COM%d" for every port of the PORTS map whose device is present, by number.
std::vector<std::string> PortNames(serial::SerialDeviceSource& devices);

// Resets the record (port closed, not attached, not closed).
void InitPortChooser(PortChooser& record);
// Loads the chooser onto the placeholder of the product panel, lays the panel out
// compactly and tries the saved port ("COM_Port"), or the debug key "force_open".
// A saved port whose device is not there yet is awaited ("Waiting for <path>").
// From then on a port that hangs up (device unplugged) marks the link down.
void AttachPortChooser(PortChooser& record, int productPanel, int placeholderCtrl);
// Binds the chooser panel's controls by their constant names.
void BindChooserControls(PortChooser& record, int chooserPanel);
// The list's text for a port: its name, the device and what the system knows of it.
std::string PortItemLabel(const LinkServices& services, const std::string& port);
// Fills the port list: "Select Port / Refresh", then the ports; selects the first.
// Each port's value is its name ("COM5"), its label says what it is.
void FillPortList(const PortChooser& record, int panel, int ringCtrl);

// The open port hung up (device unplugged) and was closed; the link's hang-up
// handler, which the composition root sets. The in-panel ring that opened the
// port shows the link down; else an attached chooser takes it as a lost link,
// and the port opens again by itself when the device is back. UI thread.
void PortHungUp(PortChooser& chooser, PortRing& ring, int portNumber);
// The chooser's part of it: the link marked down, the status "Disconnected", the
// LED buttons off, a gap marked in the log, and the port's device awaited.
void LinkLost(PortChooser& record, int portNumber);
// Awaits the device of port `portNumber` on its mapped path (its watch calls
// DeviceReturned); `afterLoss`: it was open before and hung up. False when the
// port maps to no path or the system would not watch.
bool AwaitDevice(PortChooser& record, int portNumber, bool afterLoss);
// The awaited device is there again: opened, the panel bound again (which
// identifies the device anew). A device not yet ready to be opened is tried
// again on the watch's next call. User-interface thread.
void DeviceReturned(PortChooser& record, int portNumber);
// No device awaited any more (the operator chose a port, the link closed).
void StopAwaitingDevice(PortChooser& record);

// Control callbacks; the callback data is the record.
int ChooserSelectHandler(int panel, int control, int event, void* data, int eventData1,
                         int eventData2);
int ChooserExitHandler(int panel, int control, int event, void* data, int eventData1,
                       int eventData2);

// The closing sequence; it runs once, later calls do nothing.
void CloseLink(PortChooser& record);
// The device's closing lines alone ("O:0", a pause, "I:", a pause), for the
// closing sequence and for a script that darkens the device while the program
// stays open. Any thread but one the reader needs.
void SendClosingLines(PortChooser& record);

// The chooser's line that says the script interface is on and how many
// scripts are connected ("Scripts: 2"); nothing while it is off.
// User-interface thread.
inline constexpr char kScriptStateCtrl[] = "SCRIPT_STATUS";
void ShowScriptState(PortChooser& record, bool on, int scripts);

// Shows a connection state; any thread. Returns 1.
int ShowLinkState(PortChooser& record, int colour);
void CompactLayout(PortChooser& record);
void RestoreLayout(PortChooser& record);
// Records a new full size of the product panel (flags: kParentSizeApply,
// kParentSizeGrowOnly). 1 when the recorded size changed, else 0.
int SetProductSize(PortChooser& record, int width, int height, int flags);

// After an open failed for a reason only the operator can fix (no permission on
// the device): shows the red state and tells them why and what fixes it, once
// per reason and run. True when there was such a reason.
bool TellOpenProblem(PortChooser& record, int portNumber);

}  // namespace ports
