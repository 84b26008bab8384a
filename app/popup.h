// The pop-up slot (a stored panel shown modally over the product panel and
// bound by the control engine) and the firmware message list.
#pragma once

#include <mutex>
#include <string>

#include "core/helpers.h"
#include "engine/context.h"

namespace app {

struct Menu;

// ---- pop-up slot -----------------------------------------------------------------

struct Popup {
    // The pop-up's controls are bound by the program's engine: its binding's
    // owner, given by the owner of both.
    int panel = 0;
    int open = 0;  // 1 while a pop-up is shown
    engine::Binding binding;
};

void InitPopup(Popup& record);
// Shows panel 1 of `file` modally as a child of `parent` and binds its
// controls. 1 when shown; 0 when a pop-up is shown already (the request is
// ignored); negative when the definition could not be loaded. From a worker
// thread it runs on the user-interface thread and returns once it has.
int OpenPopup(const std::string& file, int parent, Popup& record);
// "EXIT_DIALOG" handler: a commit on the pop-up's own panel closes it.
int PopupExitHandler(int panel, int control, int event, void* data, int, int);

// ---- firmware message list ------------------------------------------------------

// Messages in arrival order. The output thread adds while the user-interface
// thread shows and empties: every access holds `lock`.
struct MessageList {
    std::mutex lock;
    core::TextList list;
    // The engine whose link status shows that messages wait; given by the owner of both.
    engine::Context* engine = nullptr;
};

// A device that repeats an error for ever must not fill the memory: beyond this
// many unread messages new ones are dropped, as when the list cannot grow.
inline constexpr int kMaxErrorMessages = 1000;

// Empties the list without allocating.
void ClearMessages(MessageList& list);
// Appends a copy of the message and shows the port status in blue. Any thread.
void AddMessage(MessageList& list, const std::string& message);
// Opens "ErrorDialog.uir" through the menu module's dialog slot, lists the
// messages in "ERR_LIST" (label: the message, value: its index from 0), then
// empties the list and shows the port status in green. When the slot is taken
// the messages stay for the next show. Returns 0.
int ShowMessages(MessageList& list, Menu& menu);

}  // namespace app
