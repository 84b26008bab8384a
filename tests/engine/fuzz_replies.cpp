// Random reply lines against the binding of every stored product panel (and
// the dialog panels bound beside one), as the output thread dispatches them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// Sends one arbitrary line to a fixed set of engine contexts, one for each product panel or
// product and dialog pair. The set is built on the first input and kept for the whole process, so
// what a line leaves behind in a context carries over to later inputs. Each input is cut to the
// shape of a ring line, dispatched to the contexts in turn, and followed by a wait for the
// deferred actions it started.
struct Bound {
    std::unique_ptr<engine::Context> context;
    // Panel handle in the upper 16 bits, control id in the lower 16: panel 3, control 5 is stored
    // as 196613. An id of 65536 or more would run into the panel bits.
    std::vector<int> textBoxes;
};

// The toolkit starts first, since panels load through it. The product panel is then loaded and
// bound before the dialog, which is bound beside it.
std::vector<Bound>& Bindings() {
    static std::vector<Bound> all = [] {
        fuzzsupport::StartToolkit();
        const std::vector<std::pair<std::string, std::string>> panels = {
            {"KORVALIS.UIR", ""},
            {"DOVRA_WORK.UIR", ""},
            {"MARVOTH-02-USB.UIR", ""},
            {"MARVOTH-02-USB-DOVRA.UIR", ""},
            {"DINAMIC_LEDS.UIR", ""},
            {"DINAMIC_LEDS_WHELL.UIR", ""},
            {"PELAR.UIR", ""},
            {"VANTOR.UIR", ""},
            {"MAINUISPECTRA.UIR", ""},
            {"GRAPH3DUI.UIR", ""},
            {"SETHARDWAREINFO.UIR", ""},
            {"TESTOPTIONS.UIR", ""},
            {"KORVALIS.UIR", "HARDWAREINFO.UIR"},
            {"KORVALIS.UIR", "DEBUGFILE.UIR"},
            {"KORVALIS.UIR", "SCANFILE.UIR"},
            {"KORVALIS.UIR", "CALIBRATIONLED.UIR"},
        };
        std::vector<Bound> out;
        for (const auto& [product, dialog] : panels) {
            Bound b;
            b.context = std::make_unique<engine::Context>();
            engine::Context& c = *b.context;
            engine::InitContext(c);
            c.connected.store(1);
            c.channelCount.store(2);
            const int p = tk::LoadPanel(0, product, 1);
            c.mainBinding.panel.store(p);
            engine::BindControls(c.mainBinding, p, nullptr);
            if (!dialog.empty())
                engine::BindSecondaryPanel(c, nullptr, tk::LoadPanel(0, dialog, 1));
            for (int panel : {p, c.otherBinding.panel.load()}) {
                for (int id : tk::ControlIds(panel))
                    if (tk::GetCtrlAttrInt(panel, id, tk::Attr::Kind) ==
                        static_cast<int>(tk::Kind::TextBox))
                        b.textBoxes.push_back(panel << 16 | id);
            }
            out.push_back(std::move(b));
        }
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned long runs = 0;
    std::vector<Bound>& all = Bindings();
    // As the ring hands lines over: at most 254 bytes, bit 7 cleared.
    std::string line(reinterpret_cast<const char*>(data), std::min<size_t>(size, 254));
    // Byte 0xC4 becomes 0x44, 'D', so input bytes above 127 still reach the engine as ordinary
    // letters.
    for (char& c : line) c = static_cast<char>(c & 0x7F);
    for (Bound& b : all) engine::DispatchLine(*b.context, line);
    // Text boxes append every line; keep them from growing without end.
    if (++runs % 512 == 0)
        for (Bound& b : all)
            for (int packed : b.textBoxes) tk::ResetTextBox(packed >> 16, packed & 0xFFFF, "");
    fuzzsupport::Settle();
    return 0;
}
