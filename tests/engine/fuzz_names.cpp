// Random constant names through the grammar: entry building into tables,
// field extraction with the entries made, and whole binding walks of panels
// whose controls carry the names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/grammar.h"
#include "engine/reply_fields.h"
#include "fuzz_support.h"

namespace {

// One empty panel for the whole run, loaded once: each input adds its
// controls to it and takes them away again, with no file read per input.
int Empty() {
    static int panel = [] {
        const auto dir = fuzzsupport::DefinitionsFolder();
        std::ofstream(dir / "FUZZNAMES.UIR") << R"({"panels": [{"number": 1, "name": "PANEL",
            "title": "T", "width": 400, "height": 300, "controls": []}]})";
        fuzzsupport::StartToolkit();
        return tk::LoadPanel(0, "FUZZNAMES.UIR", 1);
    }();
    return panel;
}

const tk::Kind kKinds[] = {tk::Kind::Numeric,  tk::Kind::String, tk::Kind::TextBox,
                           tk::Kind::CheckBox, tk::Kind::Ring,   tk::Kind::CommandButton};
const tk::ValueType kTypes[] = {tk::ValueType::Int, tk::ValueType::Text, tk::ValueType::Text,
                                tk::ValueType::Int, tk::ValueType::Int,  tk::ValueType::Float};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int panel = Empty();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        names.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    engine::BindingTables t;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        bool al1 = false;
        engine::grammar::InHandler h;
        if (engine::grammar::IsAlName(name, al1)) engine::grammar::AddAlName(t, name, 1);
        if (engine::grammar::IsInName(name)) engine::grammar::AddInName(t, name, 2, h);
        if (engine::grammar::IsOutName(name))
            engine::grammar::AddOutName(t, name, 3, name.size() % 2 == 0);
        engine::grammar::PrefixIndex(name);
        for (const engine::ReplyEntry& e : t.outTable) {
            std::string_view value;
            engine::fields::Extract(name, e.mode, e.index, value);
            if (e.prefix >= 0)
                engine::fields::ExtractPrefixed(name, t.replyPrefixes[e.prefix].data(), e.flags,
                                                e.index, value);
        }
    }

    // The same names as controls of a panel, bound by the walk.
    std::vector<int> made;
    for (std::size_t i = 0; i < names.size() && i < 64; ++i) {
        const std::size_t k = (names[i].empty() ? 0 : static_cast<unsigned char>(names[i][0])) % 6;
        made.push_back(
            tk::NewCtrl(panel, kKinds[k], kTypes[k], names[i], names[i], 10, 10, 20, 20));
    }
    fuzzsupport::Fuzzed().context.mainBinding.panel.store(panel);
    engine::BindControls(fuzzsupport::Fuzzed().context.mainBinding, panel, nullptr);
    engine::DispatchLine(fuzzsupport::Fuzzed().context, names.front());
    engine::BindSecondaryPanel(fuzzsupport::Fuzzed().context, nullptr, panel);
    engine::UnbindSecondaryPanel(fuzzsupport::Fuzzed().context);
    fuzzsupport::Fuzzed().context.mainBinding.panel.store(0);
    for (int control : made)
        if (control > 0) tk::DiscardCtrl(panel, control);
    return 0;
}
