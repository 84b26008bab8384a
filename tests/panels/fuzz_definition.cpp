// Definition files come from disk: any bytes must be refused or parsed, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "panels/definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tk::DefinitionResult r = tk::ParseDefinition(text, "FUZZ.UIR");
    if (r.def) {
        for (const auto& p : r.def->panels)
            for (const auto& c : p.controls) (void)tk::KindName(c.kind);
    }
    return 0;
}
