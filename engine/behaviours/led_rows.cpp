// LED rows built next to the "LED_LEFTPIX" anchor once the device has said how
// many LEDs it drives. The generated names follow the naming grammar, so the
// binding walk that follows gives them their behaviour.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/behaviours/behaviours.h"
#include "engine/internal.h"

namespace engine {

namespace {

constexpr int kSlideRed = 0xFF0000;
constexpr int kButtonOn = 0x64FF00;
constexpr int kButtonOff = 0xBFBFBF;
constexpr int kFunctionKeys = 11;

tk::ValueType TypeFor(tk::Kind kind) {
    switch (kind) {
        case tk::Kind::Slide:
        case tk::Kind::Numeric:
            return tk::ValueType::Float;
        case tk::Kind::String:
        case tk::Kind::TextBox:
        case tk::Kind::TextMessage:
            return tk::ValueType::Text;
        default:
            return tk::ValueType::Int;
    }
}

std::string Indexed(const char* prefix, int count, int k) {
    if (count == 1) return prefix;
    char text[128];
    std::snprintf(text, sizeof text, "%s_%d", prefix, k);
    return text;
}

void GrowProduct(const DynamicControls& record, int width) {
    if (!record.owner) return;
    if (const auto& widen = record.owner->neighbours.link.widenLayout) widen(width);
}

// Which controls of a row are still to be made, in row order.
std::vector<bool> MissingInRow(int panel, const char* prefix, int n) {
    std::vector<bool> missing(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        missing[static_cast<std::size_t>(k)] = FindPanelControl(panel, Indexed(prefix, n, k)) <= 0;
    return missing;
}

// The controls a row build made, in row order (its creation order). Found by name rather
// than read back from the record, which may have run out of room on an earlier build.
std::vector<int> MadeInRow(int panel, const char* prefix, const std::vector<bool>& missing) {
    std::vector<int> made;
    const int n = static_cast<int>(missing.size());
    for (int k = 0; k < n; ++k) {
        if (!missing[static_cast<std::size_t>(k)]) continue;
        const int c = FindPanelControl(panel, Indexed(prefix, n, k));
        if (c > 0) made.push_back(c);
    }
    return made;
}

void SetUpSlide(int panel, int c) {
    using tk::Attr;
    tk::SetCtrlAttribute(panel, c, Attr::MinValue, 0.0);
    tk::SetCtrlAttribute(panel, c, Attr::MaxValue, 100.0);
    tk::SetCtrlVal(panel, c, 0.0);
    tk::SetCtrlAttribute(panel, c, Attr::BackColor, static_cast<long long>(kSlideRed));
    tk::SetCtrlAttribute(panel, c, Attr::LabelPointSize, 13LL);
}

// i: the button's place among those built in this run.
void SetUpButton(int panel, int c, int i) {
    using tk::Attr;
    tk::SetCtrlAttribute(panel, c, Attr::OnColor, static_cast<long long>(kButtonOn));
    tk::SetCtrlAttribute(panel, c, Attr::OffColor, static_cast<long long>(kButtonOff));
    tk::SetCtrlAttribute(panel, c, Attr::TextPointSize, 12LL);
    tk::SetCtrlAttribute(panel, c, Attr::LabelPointSize, 12LL);
    char caption[40];
    int key = 0;
    if (i < kFunctionKeys) {
        key = tk::FunctionKey(i + 1);
        std::snprintf(caption, sizeof caption, "On / Off (F%d)", i + 1);
    } else {
        // Past F11 the shortcuts run on with Ctrl+A, Ctrl+B, ...; clamp so a
        // very long row never produces a key outside the letters.
        const char letter = static_cast<char>(std::min(54 + i, static_cast<int>('Z')));
        key = tk::CtrlKey(letter);
        std::snprintf(caption, sizeof caption, "On/Off(Ctrl%c)", letter);
    }
    tk::SetCtrlAttribute(panel, c, Attr::ShortcutKey, static_cast<long long>(key));
    tk::SetCtrlAttribute(panel, c, Attr::OnText, std::string(caption));
    tk::SetCtrlAttribute(panel, c, Attr::OffText, std::string(caption));
}

}  // namespace

void InitDynamicControls(DynamicControls& r) {
    r.createdCtrls.clear();
    r.rowCount = 0;
}

int BuildControl(DynamicControls& record, int panel, tk::Kind kind, int left, int top, int height,
                 int width, const char* label, const char* name, tk::CtrlCallback callback,
                 void* callbackData) {
    const std::string text = label ? label : "";
    int c = FindPanelControl(panel, name);
    if (c <= 0) {
        c = tk::NewCtrl(panel, kind, TypeFor(kind), name, text, top, left);
        if (c <= 0) return 1;
        // The record keeps what it has room for; the control is built anyway.
        record.createdCtrls.push_back(c);
    }
    tk::SetCtrlAttribute(panel, c, tk::Attr::LabelVisible, text.empty() ? 0LL : 1LL);
    if (!text.empty()) tk::SetCtrlAttribute(panel, c, tk::Attr::LabelText, text);
    tk::SetCtrlAttribute(panel, c, tk::Attr::Width, static_cast<long long>(width));
    if (height > 0)
        tk::SetCtrlAttribute(panel, c, tk::Attr::Height, static_cast<long long>(height));
    if (callback) tk::InstallCtrlCallback(panel, c, callback, callbackData);
    return 1;
}

int AddControlGroup(DynamicControls& record, int panel, tk::Kind kind, int width, int height,
                    const char* namePrefix, const char* labelPrefix, tk::CtrlCallback callback,
                    void* callbackData, int gap, int count, int left, int top) {
    const int step = gap + width;
    for (int k = 0; k < count; ++k) {
        const std::string name = Indexed(namePrefix, count, k);
        const std::string label = labelPrefix ? Indexed(labelPrefix, count, k) : std::string();
        BuildControl(record, panel, kind, left + k * step, top, height, width, label.c_str(),
                     name.c_str(), callback, callbackData);
    }
    GrowProduct(record, left + (count - 1) * step + width + 5);
    return 1;
}

namespace {

// The rows built for `n` LEDs go, with their "All" buttons and the group
// template, so that rows for another count start from an empty place.
void RemoveLedRows(DynamicControls& record, int panel, int n) {
    std::vector<std::string> names = {"B_OTH_5_1", "B_OTH_5_0", "B_OUD_5"};
    for (int k = 0; k < n; ++k)
        for (const char* prefix : {"P_F_INW", "1_P_F_INW"}) names.push_back(Indexed(prefix, n, k));
    for (const std::string& name : names) {
        const int c = FindPanelControl(panel, name);
        if (c <= 0) continue;
        tk::DiscardCtrl(panel, c);
        auto& made = record.createdCtrls;
        if (const auto* at = std::find(made.begin(), made.end(), c); at != made.end())
            made.erase(at);
    }
}

}  // namespace

void ShowLedsOff(Binding& binding) {
    const int panel = binding.panel.load();
    if (panel <= 0) return;
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c)) {
        if (static_cast<tk::Kind>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Kind)) !=
            tk::Kind::ToggleButton)
            continue;
        // The LED buttons send powers ("P") or intensities ("I"); the closing
        // lines put out every LED, whatever the buttons showed.
        const char letter = QueuedLetter(NameOf(panel, c));
        if (letter == 'P' || letter == 'I') tk::SetCtrlVal(panel, c, 0);
    }
}

int AddLedRows(DynamicControls& record, int panel, int n) {
    if (!record.owner) return 0;
    Context& context = *record.owner;
    const int anchor = context.ledLeftPixCtrl;
    if (anchor <= 0 || panel <= 0 || !tk::ControlExists(panel, anchor)) return 0;
    if (n <= 0) {
        tk::MessagePopup("Error occured", "No DAC\nCheck switch power on");
        return 0;
    }
    if (n > kDynamicMaxLeds) {
        // More than a real head carries and more than the record holds: a garbled
        // identification, which would otherwise freeze the panel building thousands of rows.
        char text[96];
        std::snprintf(text, sizeof text, "The device reports %d LEDs\nAt most %d can be shown", n,
                      kDynamicMaxLeds);
        tk::MessagePopup("Error occured", text);
        return 0;
    }
    if (record.rowCount > 0 && record.rowCount != n) RemoveLedRows(record, panel, record.rowCount);
    record.rowCount = n;
    const int L = static_cast<int>(tk::GetCtrlAttrInt(panel, anchor, tk::Attr::Left));
    const int W = static_cast<int>(tk::GetCtrlAttrInt(panel, anchor, tk::Attr::Width));
    const int T = static_cast<int>(tk::GetCtrlAttrInt(panel, anchor, tk::Attr::Top));
    const int span = 100 * (n + n / 2);
    int x0 = L + 39;
    if (W > span) x0 = L + (W - span) / 2 + (n == 1 ? 39 : 0);

    const std::vector<bool> slidesMissing = MissingInRow(panel, "P_F_INW", n);
    AddControlGroup(record, panel, tk::Kind::Slide, 13, 300, "P_F_INW", "Power", nullptr, nullptr,
                    100, n, x0, T);
    for (int c : MadeInRow(panel, "P_F_INW", slidesMissing)) SetUpSlide(panel, c);

    const std::vector<bool> buttonsMissing = MissingInRow(panel, "1_P_F_INW", n);
    AddControlGroup(record, panel, tk::Kind::ToggleButton, 78, 28, "1_P_F_INW", nullptr, nullptr,
                    nullptr, 35, n, x0 - 35, T + 345);
    const std::vector<int> buttons = MadeInRow(panel, "1_P_F_INW", buttonsMissing);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        SetUpButton(panel, buttons[i], static_cast<int>(i));

    // The "All" buttons sit under the last LED button of the row.
    const int last = FindPanelControl(panel, Indexed("1_P_F_INW", n, n - 1));
    int xa = last > 0 ? static_cast<int>(tk::GetCtrlAttrInt(panel, last, tk::Attr::Left))
                      : x0 - 35 + 113 * (n - 1);
    if (n > 1) {
        int edge = xa;
        if (AreaIsFree(panel, xa, xa + 78, T + 385, T + 413, 2, edge) == 0) xa = edge + 10;
        BuildControl(record, panel, tk::Kind::CommandButton, xa, T + 385, 0, 78, "On All",
                     "B_OTH_5_1", TemplateStateHandler, &context.mainBinding);
        GrowProduct(record, xa + 83);
        BuildControl(record, panel, tk::Kind::CommandButton, xa, T + 423, 0, 78, "Off All",
                     "B_OTH_5_0", TemplateStateHandler, &context.mainBinding);
        GrowProduct(record, xa + 83);
    }

    BuildControl(record, panel, tk::Kind::String, 20, 20, 0, 78, "", "B_OUD_5", nullptr, nullptr);
    GrowProduct(record, 103);
    const int group = FindPanelControl(panel, "B_OUD_5");
    if (group > 0) {
        tk::SetCtrlAttribute(panel, group, tk::Attr::Visible, 0LL);
        if (!buttons.empty()) {
            std::string text = "ON=";
            for (int c : buttons) text += tk::GetCtrlConstantName(panel, c) + ";";
            text += ";VA1=";
            tk::SetCtrlVal(panel, group, text);
        }
    }
    return 1;
}

}  // namespace engine
