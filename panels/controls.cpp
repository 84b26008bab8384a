// Controls: values, attributes, callbacks, lists, run-time creation.
#include <algorithm>

#include "panels/internal.h"

namespace tk {
using namespace detail;

namespace {

// Holds the operations on controls: their values, attributes, callbacks, change watches and list
// items, and their creation and removal. Calls find the control by panel and control number under
// the model's mutex; most changes go through Mutate, which counts a revision and tells listeners
// once the mutex is free, while Read skips both. Setting a value means three things: a list
// selects the matching item, a text box appends, other kinds replace. Text boxes drop their oldest
// lines past a limit and keep byte counters, so that a reader can fetch just the new text.
constexpr int kLineHeight = 15;  // text box line pitch used for scrolling

// Dropped bytes are compacted away once they are at least this many and half the buffer,
// so each append pays a bounded share of the copying.
constexpr std::size_t kCompactAt = 4096;

// A text box counts its lines as this number plus one, so text without a line end is one line and
// "a\nb" is two.
int CountNewLines(std::string_view s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// Appending to a text box follows the end, as a terminal-like display does;
// a caller that wants to keep the view sets the first visible line back.
void FollowEnd(ControlState& c) {
    // Six pixels of the height are taken off before dividing: a height of 96 shows (96 - 6) / 15 =
    // 6 lines, and with 20 lines held the first visible one is 14. A very low box still counts as
    // showing one line.
    const int visible = std::max(1, (c.height - 6) / kLineHeight);
    c.firstVisibleLine = std::max(0, c.textLines - visible);
}

// Drops the oldest lines past the limit: the cost follows what is dropped, not what is held.
void KeepLineLimit(ControlState& c) {
    std::string& s = std::get<std::string>(c.value);
    // Dropping a line only moves textHead past its line end; the bytes stay in the string for now.
    // textDropped keeps the running total, which is what lets ReadTextBoxTail turn a reader's old
    // position into an offset.
    while (c.textLines > kTextBoxLineLimit) {
        const std::size_t end = s.find('\n', c.textHead);
        if (end == std::string::npos) break;
        c.textDropped += end + 1 - c.textHead;
        c.textHead = end + 1;
        --c.textLines;
    }
    // With 5000 dropped bytes in a string of 9000 the front is erased; in a string of 20000 it
    // waits. textDropped is left alone here, since the same bytes were counted when they were
    // dropped.
    if (c.textHead >= kCompactAt && c.textHead * 2 >= s.size()) {
        s.erase(0, c.textHead);
        c.textHead = 0;
    }
}

// The value must hold a string, or std::get throws; AssignValue checks this first. The lines are
// counted before the limit is applied, and the view is moved last, because it depends on the lines
// that remain.
void AppendText(ControlState& c, const std::string& piece) {
    std::get<std::string>(c.value) += piece;
    c.textLines += CountNewLines(piece);
    KeepLineLimit(c);
    FollowEnd(c);
}

// The held text of a text box whose value may start with dropped bytes.
std::string_view HeldText(const ControlState& c) {
    const auto* s = std::get_if<std::string>(&c.value);
    if (!s) return {};
    return std::string_view(*s).substr(std::min(c.textHead, s->size()));
}

bool IsList(const ControlState& c) { return HasItems(c.kind); }

// The live watches of a control, taken under the model lock to be told after it.
std::vector<ChangeWatch> LiveWatches(const ControlState& c) {
    // The returned pointers keep each watch alive until it has been called, even if its owner lets
    // go in the meantime.
    std::vector<ChangeWatch> live;
    for (const auto& w : c.watches)
        if (ChangeWatch watch = w.lock()) live.push_back(std::move(watch));
    return live;
}

// Runs f on the control under the lock and notifies when it changed something.
template <typename F>
int Mutate(int panel, int control, F f) {
    // A negative result from f means refused: no revision is counted and nobody is told. f must
    // therefore make its checks before it changes anything. Results above zero are successes too,
    // such as the position InsertListItem returns.
    int r;
    std::vector<ChangeWatch> watches;
    {
        std::lock_guard lock(M().mutex);
        ControlState* c = FindControl(panel, control);
        // Tells a wrong control on an existing panel from a panel that does not exist.
        if (!c) return FindPanel(panel) ? kErrBadControl : kErrBadPanel;
        r = f(*c);
        if (r >= 0) ++c->revision;
        if (r >= 0 && !c->watches.empty()) watches = LiveWatches(*c);
    }
    // Listeners and watches run after the lock is released, so they can read or set controls
    // themselves without blocking on it.
    if (r >= 0) Notify({Change::ControlChanged, panel, control});
    for (const ChangeWatch& watch : watches)
        if (*watch) (*watch)();
    return r;
}

template <typename F>
int Read(int panel, int control, F f) {
    // f runs under the lock and must not call the public functions here, which take the same lock.
    // Registrations such as callbacks and watches also go through Read, as they change nothing
    // that is displayed.
    std::lock_guard lock(M().mutex);
    ControlState* c = FindControl(panel, control);
    if (!c) return FindPanel(panel) ? kErrBadControl : kErrBadPanel;
    return f(*c);
}

bool SameValue(const ControlState& c, const Value& a, const Value& b) {
    // The control's type decides how two values are compared, not the types they happen to be
    // stored in. Floating-point values must be exactly equal.
    if (c.type == ValueType::Text) return ValueToText(a) == ValueToText(b);
    if (c.type == ValueType::Float || c.type == ValueType::Double)
        return ValueToDouble(a) == ValueToDouble(b);
    return ValueToInt(a) == ValueToInt(b);
}

int AssignValue(ControlState& c, const Value& v) {
    if (IsList(c)) {
        // The wanted value is coerced first, as the item values were when they were inserted, so
        // both sides are in the same form.
        const Value want = Coerce(c, v);
        for (std::size_t i = 0; i < c.items.size(); ++i)
            if (SameValue(c, c.items[i].value, want)) {
                // With duplicate values the first item wins. When none matches, the selection
                // stays as it was and the result is an error.
                c.index = static_cast<int>(i);
                return kOk;
            }
        return static_cast<int>(kErrBadIndex);
    }
    if (c.kind == Kind::TextBox && std::holds_alternative<std::string>(c.value)) {
        AppendText(c, ValueToText(v));
        return kOk;
    }
    c.value = Coerce(c, v);
    return kOk;
}

// The whole text replaced, as against a set, which appends to a text box.
int ReplaceText(ControlState& c, const std::string& text) {
    c.value = Coerce(c, text);
    // Without this the line count and the dropped-byte offset would still describe the old text.
    TextReplaced(c);
    return kOk;
}

int SetValue(int panel, int control, const Value& v) {
    return Mutate(panel, control, [&](ControlState& c) { return AssignValue(c, v); });
}

int SetListIndex(ControlState& c, long long index) {
    // An index of -1 is accepted and clears the selection. With three items the range is -1 to 2.
    if (!IsList(c) || index < -1 || index >= static_cast<long long>(c.items.size()))
        return kErrBadIndex;
    c.index = static_cast<int>(index);
    return kOk;
}

// Counts an operator's change that `set` made and marks it as being taken in.
template <typename F>
int OperatorChange(int panel, int control, F set) {
    // Each success must be followed by one OperatorActed call. Until then operatorActing stays
    // above zero and SetCtrlValUnlessOperated refuses to write.
    return Mutate(panel, control, [&](ControlState& c) -> int {
        const int r = set(c);
        if (r >= 0) {
            ++c.operatorEdits;
            ++c.operatorActing;
        }
        return r;
    });
}

Value GetValue(const ControlState& c) {
    if (IsList(c)) {
        // A list's value is that of its selected item. With nothing selected the caller gets an
        // empty or zero value of the control's type rather than an error.
        if (c.index >= 0 && c.index < static_cast<int>(c.items.size()))
            return c.items[static_cast<std::size_t>(c.index)].value;
        if (c.type == ValueType::Text) return std::string();
        if (c.type == ValueType::Float || c.type == ValueType::Double) return 0.0;
        return 0LL;
    }
    // Dropped lines still sitting at the front of the string must not show up in the value.
    if (c.kind == Kind::TextBox && c.textHead > 0) return std::string(HeldText(c));
    return c.value;
}

}  // namespace

// Must follow every replacement of a control's value that may be a text box; for other kinds it
// does nothing. It restarts the counters and raises the generation, which tells a tail reader that
// its position belongs to an older text. The counters come before KeepLineLimit, which may at once
// drop lines from the new text and count them.
void detail::TextReplaced(ControlState& c) {
    if (c.kind != Kind::TextBox) return;
    c.textHead = 0;
    c.textDropped = 0;
    ++c.textGeneration;
    const auto* s = std::get_if<std::string>(&c.value);
    c.textLines = 1 + (s ? CountNewLines(*s) : 0);
    if (s) KeepLineLimit(c);
    FollowEnd(c);
}

bool ReadTextBoxTail(int panel, int control, unsigned long long generation,
                     unsigned long long since, TextBoxTail& out) {
    std::lock_guard lock(M().mutex);
    const ControlState* c = FindControl(panel, control);
    if (!c || c->kind != Kind::TextBox) return false;
    const std::string_view held = HeldText(*c);
    out.generation = c->textGeneration;
    // Positions count all bytes since the last replacement, dropped ones included. With 100 bytes
    // dropped and 50 held, the end is 150.
    out.end = c->textDropped + held.size();
    // With those numbers, a reader at 120 gets the last 30 bytes and one at 150 gets an empty
    // text. A reader at 90 has missed dropped bytes, and one at 151 is past the end, so both get
    // everything held. The caller passes `generation` and `end` back on its next call.
    out.whole = generation != c->textGeneration || since < c->textDropped || since > out.end;
    const std::size_t from = out.whole ? 0 : static_cast<std::size_t>(since - c->textDropped);
    out.text.assign(held.substr(from));
    return true;
}

// On a text box this appends the number's text; ResetTextBox is the call that replaces.
int SetCtrlVal(int panel, int control, long long value) { return SetValue(panel, control, value); }
int SetCtrlVal(int panel, int control, int value) {
    return SetValue(panel, control, static_cast<long long>(value));
}
int SetCtrlVal(int panel, int control, double value) { return SetValue(panel, control, value); }
int SetCtrlVal(int panel, int control, const std::string& value) {
    return SetValue(panel, control, value);
}
int SetCtrlVal(int panel, int control, const char* value) {
    // A null pointer counts as an empty text.
    return SetValue(panel, control, std::string(value ? value : ""));
}

int GetCtrlVal(int panel, int control, long long& value) {
    return Read(panel, control, [&](ControlState& c) -> int {
        value = ValueToInt(GetValue(c));
        return kOk;
    });
}
int GetCtrlVal(int panel, int control, int& value) {
    long long v = 0;
    const int r = GetCtrlVal(panel, control, v);
    // The caller's variable is written only on success, so a default put there beforehand survives
    // a missing control.
    if (r == kOk) value = static_cast<int>(v);
    return r;
}
int GetCtrlVal(int panel, int control, double& value) {
    return Read(panel, control, [&](ControlState& c) -> int {
        value = ValueToDouble(GetValue(c));
        return kOk;
    });
}
int GetCtrlVal(int panel, int control, float& value) {
    double v = 0;
    const int r = GetCtrlVal(panel, control, v);
    if (r == kOk) value = static_cast<float>(v);
    return r;
}
int GetCtrlVal(int panel, int control, std::string& value) {
    return Read(panel, control, [&](ControlState& c) -> int {
        // Uses the control's own precision, so the text has the decimals the control is set to.
        value = ValueToText(GetValue(c), c.precision);
        return kOk;
    });
}

int detail::OperatorSetsValue(int panel, int control, const Value& value) {
    return OperatorChange(panel, control, [&](ControlState& c) -> int {
        // An operator's edit delivers the whole content of a text box, so it replaces the text
        // where a program's set would append.
        return c.kind == Kind::TextBox ? ReplaceText(c, ValueToText(value)) : AssignValue(c, value);
    });
}

int detail::OperatorSetsIndex(int panel, int control, int index) {
    return OperatorChange(panel, control, [&](ControlState& c) { return SetListIndex(c, index); });
}

// Ends what a successful OperatorSetsValue or OperatorSetsIndex began. The count is kept from
// going below zero, and a control discarded in the meantime is ignored.
void detail::OperatorActed(int panel, int control) {
    std::lock_guard lock(M().mutex);
    if (ControlState* c = FindControl(panel, control); c && c->operatorActing > 0)
        --c->operatorActing;
}

// Read this before working out a value, then hand it to SetCtrlValUnlessOperated. A missing
// control gives 0.
unsigned long long OperatorEdits(int panel, int control) {
    std::lock_guard lock(M().mutex);
    const ControlState* c = FindControl(panel, control);
    return c ? c->operatorEdits : 0;
}

int SetCtrlValUnlessOperated(int panel, int control, const Value& value, unsigned long long edits) {
    return Mutate(panel, control, [&](ControlState& c) -> int {
        // The test and the write share one lock, so an operator's change cannot slip in between.
        // If the caller read 3 edits and the operator has since made a fourth, the value is
        // refused; it is also refused while an edit is still being taken in.
        if (c.operatorEdits != edits || c.operatorActing > 0) return kErrOperatorChanged;
        return AssignValue(c, value);
    });
}

int ResetTextBox(int panel, int control, const std::string& text) {
    return Mutate(panel, control, [&](ControlState& c) { return ReplaceText(c, text); });
}

int GetCtrlValStringLength(int panel, int control) {
    return Read(panel, control, [&](ControlState& c) -> int {
        // Formats with the same precision as the text GetCtrlVal, so the length fits that text. It
        // is in bytes, without a terminator.
        return static_cast<int>(ValueToText(GetValue(c), c.precision).size());
    });
}

int SetCtrlAttribute(int panel, int control, Attr attr, const AttrValue& value) {
    const int r = Mutate(panel, control, [&](ControlState& c) -> int {
        // The number is worked out once for all cases; those that take a text or a double convert
        // the original value themselves.
        const long long i = ValueToInt(value);
        const int n = static_cast<int>(i);
        switch (attr) {
            case Attr::Left: c.left = n; break;
            case Attr::Top: c.top = n; break;
            case Attr::Width:
                // Checked before the assignment, so a refused size leaves the old one in place.
                if (n < 0) return kErrBadAttribute;
                c.width = n;
                break;
            case Attr::Height:
                if (n < 0) return kErrBadAttribute;
                c.height = n;
                break;
            case Attr::Visible: c.visible = i != 0; break;
            case Attr::Dimmed: c.dimmed = i != 0; break;
            case Attr::LabelText: c.label = ValueToText(value); break;
            case Attr::LabelVisible: c.labelVisible = i != 0; break;
            case Attr::TextColor: c.color = n; break;
            case Attr::BackColor: c.backColor = n; break;
            case Attr::OnColor: c.onColor = n; break;
            case Attr::OffColor: c.offColor = n; break;
            case Attr::OnText: c.onText = ValueToText(value); break;
            case Attr::OffText: c.offText = ValueToText(value); break;
            case Attr::MinValue:
                c.min = ValueToDouble(value);
                // The first bound set pulls the other along so that the range is not inverted:
                // with a maximum of 0, a minimum of 5 makes both 5. Once a range exists, the other
                // bound is left as it is.
                if (!c.hasRange) c.max = std::max(c.min, c.max);
                c.hasRange = true;
                // The current value is passed through Coerce again under the new bound. GetValue
                // leaves out a text box's dropped lines, so its counters have to be restarted
                // afterwards.
                c.value = Coerce(c, GetValue(c));
                TextReplaced(c);
                break;
            case Attr::MaxValue:
                c.max = ValueToDouble(value);
                if (!c.hasRange) c.min = std::min(c.min, c.max);
                c.hasRange = true;
                c.value = Coerce(c, GetValue(c));
                TextReplaced(c);
                break;
            case Attr::Precision: c.precision = n; break;
            case Attr::ShortcutKey: c.shortcut = n; break;
            case Attr::CtrlIndex:
                // A control that is not a list ends up here with a bad index, too.
                if (SetListIndex(c, n) != kOk) return kErrBadIndex;
                break;
            case Attr::FirstVisibleLine:
                c.firstVisibleLine = std::max(0, n);
                break;
            case Attr::TextPointSize: c.textPointSize = n; break;
            case Attr::LabelPointSize: c.labelPointSize = n; break;
            case Attr::CallbackData:
                // The pointer travels as an integer; GetCtrlAttribute converts it back the same
                // way. This is the same field InstallCtrlCallback fills, so setting it alone keeps
                // the function and changes its data.
                c.callbackData = reinterpret_cast<void*>(static_cast<std::intptr_t>(i));
                break;
            case Attr::LegendVisible:
            case Attr::XName:
            case Attr::YName:
                // These three belong to the graph state, which only graph controls have.
                if (!c.graph) return kErrBadAttribute;
                if (attr == Attr::LegendVisible)
                    c.graph->legendVisible = i != 0;
                else
                    (attr == Attr::XName ? c.graph->xAxis : c.graph->yAxis).name =
                        ValueToText(value);
                // The graph carries its own revision besides the control's, which Mutate counts.
                ++c.graph->revision;
                break;
            // Attributes that can be read but not set, such as the kind, the constant name and the
            // number of items, end here.
            default: return kErrBadAttribute;
        }
        return kOk;
    });
    // Sent in addition to the ControlChanged notice from Mutate, and like it without the lock
    // held.
    if (r == kOk && (attr == Attr::LegendVisible || attr == Attr::XName || attr == Attr::YName))
        Notify({Change::GraphChanged, panel, control});
    return r;
}

int GetCtrlAttribute(int panel, int control, Attr attr, AttrValue& value) {
    return Read(panel, control, [&](ControlState& c) -> int {
        // Integers, flags and enumerators are widened to one type, so that readers find a single
        // integer form in the value.
        auto ll = [](auto x) { return static_cast<long long>(x); };
        switch (attr) {
            case Attr::Left: value = ll(c.left); break;
            case Attr::Top: value = ll(c.top); break;
            case Attr::Width: value = ll(c.width); break;
            case Attr::Height: value = ll(c.height); break;
            case Attr::Visible: value = ll(c.visible); break;
            case Attr::Dimmed: value = ll(c.dimmed); break;
            case Attr::ConstantName: value = c.name; break;
            case Attr::Kind: value = ll(c.kind); break;
            case Attr::DataType: value = ll(c.type); break;
            case Attr::LabelText: value = c.label; break;
            case Attr::LabelVisible: value = ll(c.labelVisible); break;
            case Attr::TextColor: value = ll(c.color); break;
            case Attr::BackColor: value = ll(c.backColor); break;
            case Attr::OnColor: value = ll(c.onColor); break;
            case Attr::OffColor: value = ll(c.offColor); break;
            case Attr::OnText: value = c.onText; break;
            case Attr::OffText: value = c.offText; break;
            case Attr::MinValue: value = c.min; break;
            case Attr::MaxValue: value = c.max; break;
            case Attr::Precision: value = ll(c.precision); break;
            case Attr::ShortcutKey: value = ll(c.shortcut); break;
            case Attr::CtrlIndex:
                if (!IsList(c)) return kErrBadAttribute;
                value = ll(c.index);
                break;
            case Attr::NumItems: value = ll(c.items.size()); break;
            case Attr::FirstVisibleLine: value = ll(c.firstVisibleLine); break;
            case Attr::StringLength:
                // Measures the text as GetCtrlVal would give it, so for a list this is the
                // selected item's value.
                value = ll(ValueToText(GetValue(c), c.precision).size());
                break;
            case Attr::TextPointSize: value = ll(c.textPointSize); break;
            case Attr::LabelPointSize: value = ll(c.labelPointSize); break;
            case Attr::CallbackData:
                value = ll(reinterpret_cast<std::intptr_t>(c.callbackData));
                break;
            case Attr::LegendVisible:
                if (!c.graph) return kErrBadAttribute;
                value = ll(c.graph->legendVisible);
                break;
            case Attr::XName:
            case Attr::YName:
                if (!c.graph) return kErrBadAttribute;
                value = (attr == Attr::XName ? c.graph->xAxis : c.graph->yAxis).name;
                break;
            default: return kErrBadAttribute;
        }
        return kOk;
    });
}

long long GetCtrlAttrInt(int panel, int control, Attr attr) {
    AttrValue v;
    // A failed read gives 0, which looks the same as a real 0. Call GetCtrlAttribute where the
    // difference matters.
    return GetCtrlAttribute(panel, control, attr, v) == kOk ? ValueToInt(v) : 0;
}

double GetCtrlAttrDouble(int panel, int control, Attr attr) {
    AttrValue v;
    return GetCtrlAttribute(panel, control, attr, v) == kOk ? ValueToDouble(v) : 0.0;
}

std::string GetCtrlAttrText(int panel, int control, Attr attr) {
    AttrValue v;
    // An empty text likewise stands for both a failed read and an attribute that is empty.
    return GetCtrlAttribute(panel, control, attr, v) == kOk ? ValueToText(v) : std::string();
}

// The control keeps only a weak reference: the caller must hold on to the watch for as long as it
// wants to be told, and letting it go is how it unsubscribes.
int WatchCtrl(int panel, int control, const ChangeWatch& watch) {
    return Read(panel, control, [&](ControlState& c) -> int {
        // Watches whose owners are gone go; one given again is kept once.
        std::erase_if(c.watches, [&](const std::weak_ptr<const std::function<void()>>& w) {
            const ChangeWatch held = w.lock();
            return !held || held == watch;
        });
        // A null watch adds nothing, so such a call merely clears out the expired ones.
        if (watch) c.watches.push_back(watch);
        return kOk;
    });
}

int InstallCtrlCallback(int panel, int control, CtrlCallback fn, void* data) {
    return Read(panel, control, [&](ControlState& c) -> int {
        // Function and data are replaced together under the lock, so a caller never sees one
        // handler with another's data. There is one callback per control, and a new one takes the
        // old one's place.
        c.callback = fn;
        c.callbackData = data;
        return kOk;
    });
}

int GetCtrlCallback(int panel, int control, CtrlCallback& fn, void*& data) {
    return Read(panel, control, [&](ControlState& c) -> int {
        fn = c.callback;
        data = c.callbackData;
        return kOk;
    });
}

int CallCtrlCallback(int panel, int control, int event, int data1, int data2) {
    // The callback is copied out under the lock and called without it, since handlers read and set
    // controls themselves. A control without a callback gives 0.
    CtrlCallback fn = nullptr;
    void* data = nullptr;
    const int r = GetCtrlCallback(panel, control, fn, data);
    if (r != kOk) return r;
    return fn ? fn(panel, control, event, data, data1, data2) : 0;
}

int NewCtrl(int panel, Kind kind, ValueType type, const std::string& constantName,
            const std::string& label, int top, int left, int width, int height) {
    int id;
    {
        std::lock_guard lock(M().mutex);
        Panel* p = FindPanel(panel);
        if (!p) return kErrBadPanel;
        // One above the highest number in use: with controls 1, 2 and 5 the new one is 6. Once the
        // highest is discarded its number can be given out again, so do not keep numbers of
        // discarded controls.
        id = p->controls.empty() ? 1 : p->controls.rbegin()->first + 1;
        ControlState c;
        c.id = id;
        c.name = constantName;
        c.kind = kind;
        c.type = type;
        c.label = label;
        c.top = top;
        c.left = left;
        c.width = width;
        c.height = height;
        // Kind and type must be set by now, because Coerce looks at the control to shape the
        // starting value.
        c.value = Coerce(c, type == ValueType::Text ? Value(std::string()) : Value(0LL));
        TextReplaced(c);
        if (kind == Kind::Graph) c.graph = std::make_shared<GraphState>();
        // A size of zero or less asks for the default: 16 by 16 for a Led, 100 by 24 for other
        // kinds.
        if (c.width <= 0) c.width = kind == Kind::Led ? 16 : 100;
        if (c.height <= 0) c.height = kind == Kind::Led ? 16 : 24;
        p->controls[id] = std::move(c);
        // The map finds a control by number, while this list keeps the order; a control has to be
        // in both.
        p->state.order.push_back(id);
    }
    Notify({Change::ControlCreated, panel, id});
    return id;
}

int DiscardCtrl(int panel, int control) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = FindPanel(panel);
        if (!p) return kErrBadPanel;
        if (!p->controls.erase(control)) return kErrBadControl;
        // The control has to leave the order list and the 3-D graph table as well, or its number
        // would linger there and could meet a later control that gets the same one.
        std::erase(p->state.order, control);
        M().graphs3d.erase({panel, control});
    }
    Notify({Change::ControlDiscarded, panel, control});
    return kOk;
}

int InsertListItem(int panel, int control, int index, const std::string& label,
                   const Value& value) {
    return Mutate(panel, control, [&](ControlState& c) -> int {
        if (!IsList(c)) return kErrBadType;
        const int n = static_cast<int>(c.items.size());
        if (index < -1 || index > n) return kErrBadIndex;
        // Minus one appends, and so does an index equal to the number of items. The position used
        // is returned, so success can be above zero.
        const int at = index == -1 ? n : index;
        c.items.insert(c.items.begin() + at, ListItem{label, Coerce(c, value)});
        // Keeps the same item selected: with item 2 selected, an insertion at 1 makes it item 3.
        if (c.index >= at) ++c.index;
        // A list that had nothing selected shows its first item once it has one,
        // except rings, which keep "nothing selected" until the program chooses.
        if (c.index < 0 && c.kind != Kind::Ring && c.kind != Kind::RadioGroup) c.index = 0;
        return at;
    });
}

int DeleteListItem(int panel, int control, int index, int count) {
    return Mutate(panel, control, [&](ControlState& c) -> int {
        if (!IsList(c)) return kErrBadType;
        const int n = static_cast<int>(c.items.size());
        if (index < 0 || index >= n) return kErrBadIndex;
        // count - (n - index) rather than index + count: a huge count means "to the end".
        const int end = count < 0 || count >= n - index ? n : index + count;
        c.items.erase(c.items.begin() + index, c.items.begin() + end);
        // A selection behind the gap moves up with its item: deleting items 1 and 2 turns
        // selection 4 into 2. If the selected item itself goes, the one that takes its place is
        // selected, or the last one when the tail was cut, or none in an empty list.
        if (c.index >= end)
            c.index -= end - index;
        else if (c.index >= index)
            c.index = c.items.empty() ? -1 : std::min(index, static_cast<int>(c.items.size()) - 1);
        return kOk;
    });
}

int ClearListCtrl(int panel, int control) {
    return Mutate(panel, control, [&](ControlState& c) -> int {
        if (!IsList(c)) return kErrBadType;
        c.items.clear();
        // Without items no index is valid, so the selection is cleared along with them.
        c.index = -1;
        return kOk;
    });
}

int GetNumListItems(int panel, int control) {
    return Read(panel, control, [&](ControlState& c) -> int {
        // Gives an error for a control that is not a list, where the NumItems attribute would
        // simply report its item count.
        return IsList(c) ? static_cast<int>(c.items.size()) : static_cast<int>(kErrBadType);
    });
}

// For a list, -1 is a regular answer and means that nothing is selected.
int GetCtrlIndex(int panel, int control) {
    return Read(panel, control,
                [&](ControlState& c) -> int { return IsList(c) ? c.index : kErrBadType; });
}

int SetCtrlIndex(int panel, int control, int index) {
    // Goes through the attribute so that listeners are told; -1 clears the selection.
    return SetCtrlAttribute(panel, control, Attr::CtrlIndex, static_cast<long long>(index));
}

int GetLabelFromIndex(int panel, int control, int index, std::string& label) {
    return Read(panel, control, [&](ControlState& c) -> int {
        if (!IsList(c)) return kErrBadType;
        // Here -1 is refused, so check the result of GetCtrlIndex before passing it on.
        if (index < 0 || index >= static_cast<int>(c.items.size())) return kErrBadIndex;
        label = c.items[static_cast<std::size_t>(index)].label;
        return kOk;
    });
}

int GetValueFromIndex(int panel, int control, int index, Value& value) {
    return Read(panel, control, [&](ControlState& c) -> int {
        if (!IsList(c)) return kErrBadType;
        if (index < 0 || index >= static_cast<int>(c.items.size())) return kErrBadIndex;
        value = c.items[static_cast<std::size_t>(index)].value;
        return kOk;
    });
}

int GetValueLengthFromIndex(int panel, int control, int index) {
    Value v;
    const int r = GetValueFromIndex(panel, control, index, v);
    return r == kOk ? static_cast<int>(ValueToText(v).size()) : r;
}

void FrontEndSetFirstVisibleLine(int panel, int control, int line) {
    std::lock_guard lock(M().mutex);
    // Scrolling by the front end counts no revision and sends no notice, so it does not come back
    // to the front end as a change. A negative line becomes 0, and a missing control is ignored.
    if (ControlState* c = FindControl(panel, control)) c->firstVisibleLine = std::max(0, line);
}

}  // namespace tk
