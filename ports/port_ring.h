// The simple port-selection ring of a start panel that carries its own
// "PORTCOMBO" ring, and the product list ring.
#pragma once

#include "ports/port_chooser.h"

namespace ports {

// What the ring reaches of the link, the engine and the dialogs; filled at start-up.
extern LinkServices PortRingServices;

// The ring's commit handler: opens the chosen port.
int RingSelectHandler(int panel, int control, int event, void* data, int eventData1,
                      int eventData2);
// The port a ring opened hung up: the ring shows the link down, as after a
// failed choice, and choosing the port again once the device is back opens it
// anew. False when no ring opened the port.
bool RingPortHungUp();

// The simple port-selection ring of a start panel that carries its own "PORTCOMBO" ring.
void CompactRingLayout(int panel, int control);
void FillRingPorts(int panel, int control);
void RestoreRingLayout(int panel);

// Fills a ring with the product list of section "PRODUCT_NAME".
void FillProductRing(int panel, int control);

// Saved geometry of the simple port-selection ring.
extern int RingControl, RingPanelY, RingPanelX, RingLeft, RingTop, RingWidth, RingHeight;

}  // namespace ports
