// The simple port-selection ring of a start panel that carries its own
// "PORTCOMBO" ring, and the product list ring.
#pragma once

#include "ports/port_chooser.h"

namespace ports {

// The ring's record: what it reaches, its saved geometry and how it shows a failure.
// User-interface thread only.
struct PortRing {
    // What the ring reaches of the link, the engine and the dialogs; filled at start-up.
    LinkServices services;
    // The ring that opened the port, told when the port hangs up; panel 0: none.
    int openedPanel = 0, openedControl = 0;

    // Saved geometry of the ring and its panel at full size.
    int control = 0, panelY = 0, panelX = 0, left = 0, top = 0, width = 0, height = 0;
    // Set while the panel shows only the ring. "Refresh" shrinks again, and the
    // full-size geometry must survive that, or restoring would keep the panel small.
    bool shrunk = false;
    // The ring's own text colour while it shows a failure in red: a port that
    // opens afterwards must not go on looking failed.
    int failedPanel = 0, failedControl = 0, ownColour = -1;
    bool red = false;
};

// The ring's commit handler (callback data: the record): opens the chosen port.
int RingSelectHandler(int panel, int control, int event, void* data, int eventData1,
                      int eventData2);
// The port a ring opened hung up: the ring shows the link down, as after a
// failed choice, and choosing the port again once the device is back opens it
// anew. False when no ring opened the port.
bool RingPortHungUp(PortRing& record);

// The simple port-selection ring of a start panel that carries its own "PORTCOMBO" ring.
void CompactRingLayout(PortRing& record, int panel, int control);
void FillRingPorts(PortRing& record, int panel, int control);
void RestoreRingLayout(PortRing& record, int panel);
// Takes the panel's ring over: its handler, the compact layout, the port list.
void AttachPortRing(PortRing& record, int panel, int control);

// Fills a ring with the product list of section "PRODUCT_NAME".
void FillProductRing(int panel, int control);

}  // namespace ports
