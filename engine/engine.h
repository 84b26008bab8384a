// The control engine: binds panels by their controls' constant names, turns
// control values into command lines and replies into control values, and runs
// the two threads that talk to the device.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/binding.h"
#include "engine/context.h"
#include "engine/reply.h"

namespace engine {

// ---- context and binding ------------------------------------------------------

// Resets the record (ending its threads first) and fills its operation table.
void InitContext(Context& record);
// Binds a product panel and starts the exchange threads when they do not run.
void BindPanel(Binding& binding, int panel);
// The binding walk. Result bit 0: the panel has "_ONE" lines.
int BindControls(Binding& binding, int panel, ExitOwner* owner);
int BindSecondaryPanel(Context& context, ExitOwner* owner, int panel);
void UnbindSecondaryPanel(Context& context);
// otherBinding when it holds `panel`, else mainBinding.
Binding& BindingOf(Context& context, int panel);
// 0 when a control of the panel meets the area (result set by side), else 1.
int AreaIsFree(int panel, int left, int right, int top, int bottom, int side, int& result);
// Ends and joins both exchange threads (shutdown, tests).
void StopExchange(Context& context);
// Sets exchangeStopped and wakes the threads so they notice at once.
void SetExchangeStopped(Context& context, bool stopped);

// ---- lookups --------------------------------------------------------------------

int FindPanelControl(int panel, std::string_view name);
int FindControl(const Binding& binding, std::string_view name);
// Caller holds binding.tablesLock while it uses the entry.
CommandEntry* FindInEntry(Binding& binding, std::string_view name);

// ---- values -----------------------------------------------------------------------

int ControlValueText(int panel, int index, const CommandEntry& entry, std::string& text);
int ControlValueInt(int panel, int index, const CommandEntry& entry);
// Numeric kinds take only a finite decimal number at the start of the text; any
// other text (an empty field, "nan", "inf", a hex float) leaves the control as it
// was and returns kNotANumber.
// With `unlessOperatedSince` (a count from tk::OperatorEdits), an operator's change of the
// control after that count was read wins, and the reply sets nothing.
int SetControlFromText(int panel, const ReplyEntry& entry, std::string_view text,
                       std::optional<unsigned long long> unlessOperatedSince = std::nullopt);
// The same for a field already read: numeric kinds take its number (integer
// kinds truncate it), text kinds its text.
int SetControlFromField(int panel, const ReplyEntry& entry, const ReplyField& field,
                        std::optional<unsigned long long> unlessOperatedSince = std::nullopt);
// A decimal number starts the text (after blanks) and is not the front of a
// longer word: "12", " -1.5e3", "1,0" pass; "", "nan", "inf", "0x1p3", "12ab" do not.
bool StartsWithDecimalNumber(std::string_view text);
inline constexpr int kNotANumber = -100;
int GetAttributeInt(int panel, int control, tk::Attr attribute);
void SetAttribute(int panel, int control, tk::Attr attribute, int value);
// Text of a control's value (attribute Value) or of a text attribute, with a
// size query when `buffer` is null; see the log module for its use.
int GetAttributeText(int panel, int control, int attribute, char* buffer, int& length);
inline constexpr int kAttrValue = -1;  // `attribute` for the control's value

// ---- sending ------------------------------------------------------------------------

void SendInCommands(Context& context);
// The "_ONE" controls' lines go once the saved values are restored, the "_ONE1"
// controls' as soon as the binding walk has ended.
enum class OneControls { One, One1 };
void SendOneLine(Binding& binding, OneControls which);
void RestoreThenSendOne(Binding& binding, int result);
// Asks for a send pass of the binding now (its controls' commands, its queue).
void RequestSend(Binding& binding);
// Marks the name's letter pending (once, however often it is asked for); 1, or 0
// for a binding without an owner.
int QueueCommand(Binding& binding, std::string_view name, int noSend);
// The letter of the IN command line that carries the control's value (or that it
// switches a value of); 0 when no line of the binding does.
char CommandLetterOf(Binding& binding, int control);
// The recording file of IN command lines; empty when none.
std::shared_ptr<const std::string> CommandLogPath(const Context& context);
void SetCommandLogPath(Context& context, std::string path);

// ---- templates ----------------------------------------------------------------------

void InitTemplates(Templates& record);
void BuildTemplate(Templates& record, Binding& binding, int control, int digit, int unused);
void ApplyState(Templates& record, Binding& binding, std::string_view state);
// Caller holds binding.tablesLock while it uses the items.
const TemplateItems* FindTemplateItems(Templates& record, Binding& binding, std::string_view line);
void SendOneTemplates(Templates& record, Binding& binding);
int MustOk(Templates& record, Binding& binding, int control);

// ---- exchange threads -----------------------------------------------------------------

int RunInThread(Context& context);
int RunOutThread(Context& context);
void CheckIdentification(Context& context, const char* line, int length);
int ApplyReplyEntry(Binding& binding, const ReplyEntry& entry, std::string_view line);
// What the output thread does with a line once the device is identified and
// sending is enabled: reads it once, hands it to the log and graph sinks, then
// dispatches it.
void TakeReply(Context& context, std::string_view line);
// One reply through the generic matching; DispatchLine reads the line first.
void DispatchReply(Context& context, const Reply& reply);
void DispatchLine(Context& context, std::string_view line);
// Runs on the user-interface thread 200 ms after the device identified itself.
void IdentificationFollowUp(Context& context);

// ---- handlers (panel, control, event, data, event data 1, 2) -> 0 -----------------------

int MapValueHandler(int panel, int control, int event, void* data, int, int);
int QueueControlHandler(int panel, int control, int event, void* data, int, int);
int UpdateOtherControlHandler(int panel, int control, int event, void* data, int, int);
int SendAllInHandler(int panel, int control, int event, void* data, int, int);
int SendValueHandler(int panel, int control, int event, void* data, int, int);
int SendNoChangeHandler(int panel, int control, int event, void* data, int, int);
int TemplateStateHandler(int panel, int control, int event, void* data, int, int);
// Handlers of the panel behaviours (engine/behaviours/).
int BrowseFileHandler(int panel, int control, int event, void* data, int, int);
int ResizeHandler(int panel, int control, int event, void* data, int, int);
int DebugOptionHandler(int panel, int control, int event, void* data, int, int);
int PortSelectHandler(int panel, int control, int event, void* data, int, int);
int SaveAndReloadHandler(int panel, int control, int event, void* data, int, int);
int SaveChosenPortAndReloadHandler(int panel, int control, int event, void* data, int, int);
int LoadFromMenu(Context& context, std::string_view itemName);
// Dims or undims every visible control of the product panel except one.
void DimAllControls(Context& context, int except, int dim);

}  // namespace engine
