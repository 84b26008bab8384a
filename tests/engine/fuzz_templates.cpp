// Random template texts through the parser, then random states, reply lines,
// the MST check and the start-up sending.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_support.h"

namespace {

// Runs the template parser, and the code that uses its result, on one small panel that is written,
// loaded and bound at the first input. The panel, its control values and its binding live on
// between inputs, while the templates are replaced each time. An input is split at its first
// newline: the head is parsed into the binding's templates, and the lines after it serve in turn
// as state, item lookup and reply. The MST check and the start-up sending come last.
struct Setup {
    int panel = 0;
    int holder = 0;
};

Setup& Panel() {
    static Setup s = [] {
        const auto dir = fuzzsupport::DefinitionsFolder();
        std::ofstream(dir / "FUZZTPL.UIR") << R"({"panels": [{"number": 1, "name": "PANEL",
          "title": "T", "width": 400, "height": 300, "controls": [
          {"id": 1, "name": "B_OUD_0", "kind": "string", "type": "text"},
          {"id": 2, "name": "K_D_INQ_1", "kind": "binary_switch", "type": "int"},
          {"id": 3, "name": "G_D_INQ_1", "kind": "ring", "type": "int", "index": 0,
           "items": [{"label": "X1", "value": 1}, {"label": "X2", "value": 2}]},
          {"id": 4, "name": "EXIT_PAGE", "kind": "command_button", "type": "int"},
          {"id": 5, "name": "MSG", "kind": "text_message", "type": "text", "default": "done"},
          {"id": 6, "name": "S_D_INQ", "kind": "numeric", "type": "int"},
          {"id": 7, "name": "ABC", "kind": "string", "type": "text"},
          {"id": 8, "name": "D_S_OUT", "kind": "string", "type": "text"}]}]})";
        fuzzsupport::StartToolkit();
        Setup out;
        out.panel = tk::LoadPanel(0, "FUZZTPL.UIR", 1);
        // Id of B_OUD_0 in the definition above, the string control that carries the template
        // text.
        out.holder = 1;
        fuzzsupport::Fuzzed().context.mainBinding.panel.store(out.panel);
        engine::BindControls(fuzzsupport::Fuzzed().context.mainBinding, out.panel, nullptr);
        fuzzsupport::Fuzzed().context.channelCount.store(3);
        return out;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = Panel();
    engine::Binding& b = fuzzsupport::Fuzzed().context.mainBinding;
    std::string text(reinterpret_cast<const char*>(data), size);
    // The first line is the template; the rest are states and reply lines.
    const std::size_t cut = text.find('\n');
    // Without a newline cut is npos, so the whole input is the template and no state lines follow.
    const std::string tpl = text.substr(0, cut);
    tk::SetCtrlVal(s.panel, s.holder, tpl);
    engine::Templates t;
    engine::InitTemplates(t);
    for (int digit = -1; digit <= 6; ++digit) engine::BuildTemplate(t, b, s.holder, digit, 0);
    {
        // The set is built in full before the lock is taken, so whoever holds tablesLock sees the
        // old templates or the new ones, not a half-built mix.
        std::lock_guard lock(b.tablesLock);
        b.templates = t;
    }
    std::string rest = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    // A trailing newline ends the loop without one more line, but an empty line in the middle is
    // still run: "a\n\nb" gives "a", "" and "b".
    while (!rest.empty()) {
        const std::size_t next = rest.find('\n');
        const std::string line = rest.substr(0, next);
        engine::ApplyState(b.templates, b, line);
        {
            // The inner braces release tablesLock before DispatchLine, which works on the context
            // that owns this same binding.
            std::lock_guard lock(b.tablesLock);
            engine::FindTemplateItems(b.templates, b, line);
        }
        engine::DispatchLine(fuzzsupport::Fuzzed().context, line);
        if (next == std::string::npos) break;
        rest = rest.substr(next + 1);
    }
    engine::MustOk(b.templates, b, 2);
    engine::SendOneTemplates(b.templates, b);
    fuzzsupport::Settle();
    return 0;
}
