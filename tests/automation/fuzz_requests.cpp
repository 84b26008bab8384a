// libFuzzer entry: any bytes as one request line of the control socket. The
// parser answers every line with a request or a refusal of the protocol's
// codes, and what it reads stays within the line's bounds; a value escaped for
// a reply reads back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "automation/request.h"

namespace {

bool KnownCode(const std::string& code) {
    for (const char* known : {"syntax", "toolong", "encoding", "file"})
        if (code == known) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const automation::Parsed p = automation::ParseRequest(line);
    if (!p.ok) {
        if (!KnownCode(p.refusal.code) || p.refusal.text.empty()) std::abort();
    } else {
        if (size > automation::kLongestRequest + 1 || !automation::IsUtf8(line)) std::abort();
        for (const std::string& name : p.request.names)
            if (name.empty() || name.size() > 255 || name.find(' ') != std::string::npos)
                std::abort();
        if (p.request.value.size() > size) std::abort();
    }
    const std::string escaped = automation::EscapeValue(line);
    std::string back;
    if (escaped.find(' ') != std::string::npos || !automation::UnescapeValue(escaped, back) ||
        back != line)
        std::abort();
    return 0;
}
